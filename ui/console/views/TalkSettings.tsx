import { useEffect } from "preact/hooks";
import type { ConsoleModel } from "../model";
import { capChoices, thresholdRange } from "../seat-settings";
import { releaseDelays, type ReleaseDelay } from "../settings";
import { FloatingPanel } from "./FloatingPanel";
import { PassThrough, SquadPassThrough } from "./PassThrough";
import { SquadShortcut, ToggleShortcuts } from "./ShortcutList";

// The meter spans the 60 dB below full scale that the threshold is set in.
const METER_DB = 60;
const meterPercent = (db: number) => `${Math.max(0, Math.min(100, ((db + METER_DB) / METER_DB) * 100))}%`;
const dbText = (db: number) => `${db < 0 ? "−" : ""}${Math.abs(db)} dB`;
const capText = (seconds: number) => (seconds % 60 === 0 ? `${seconds / 60} min` : `${seconds} s`);

// The microphone's loudest moment in the last tenth of a second, against the threshold: what
// crosses the mark opens voice activation.
function SquadMeter({ model }: { model: ConsoleModel }) {
  const { micCheck, voice } = model.state;
  if (!micCheck) return null;
  if (micCheck.failure) return <p role="alert">{micCheck.failure}</p>;
  const loudest = Math.round(micCheck.loudest);
  return (
    <div
      class={loudest > voice.threshold ? "meter squad open" : "meter squad"}
      role="meter"
      aria-label="Squad mic level"
      aria-valuemin={-METER_DB}
      aria-valuemax={0}
      aria-valuenow={Math.max(-METER_DB, loudest)}
      aria-valuetext={`${dbText(Math.max(-METER_DB, loudest))}${loudest > voice.threshold ? ", opens" : ""}`}
    >
      <i style={{ "--peak": meterPercent(micCheck.loudest) }} />
      <b style={{ left: meterPercent(voice.threshold) }} />
    </div>
  );
}

// How the seat talks: its squad voice (threshold, push-to-talk and its key, noise suppression)
// and, for a radio operator, how a released talk key stays on air, the cues and the talk cap.
export function TalkSettings({ model, leader }: { model: ConsoleModel; leader: boolean }) {
  const { releaseDelay, onAirSound } = model.state.talk;
  const { threshold, pushToTalk, noiseSuppression, cap, stopAtCap } = model.state.voice;
  const { act, live, joining } = model;
  const open = model.state.panel === "talk";
  // The look at the microphone lasts while the panel is open.
  useEffect(() => {
    if (!open) return;
    act.checkMic(true, "squad");
    return () => act.checkMic(false, "squad");
  }, [open, act]);
  const caps: number[] = capChoices.includes(cap as (typeof capChoices)[number]) ? [...capChoices] : [...capChoices, cap];
  return (
    <FloatingPanel model={model} name="talk" title="Talk settings" class="talk-settings">
      <div class="devicepanel">
        <label>
          Voice threshold
          <input
            type="range"
            min={thresholdRange.min}
            max={thresholdRange.max}
            step={1}
            value={threshold}
            disabled={pushToTalk}
            aria-valuetext={dbText(threshold)}
            style={{ "--value": `${((threshold - thresholdRange.min) / (thresholdRange.max - thresholdRange.min)) * 100}%` }}
            onInput={(e) => act.setVoice({ threshold: Math.round(Number(e.currentTarget.value)) })}
          />
          <span class="value">{dbText(threshold)}</span>
        </label>
        <SquadMeter model={model} />
        <label>
          <input type="checkbox" checked={pushToTalk} onChange={(e) => act.setVoice({ pushToTalk: e.currentTarget.checked })} />
          Squad push-to-talk
        </label>
        {model.modes.inHost && pushToTalk && (
          <>
            <SquadShortcut model={model} />
            <SquadPassThrough model={model} />
          </>
        )}
        <label>
          <input
            type="checkbox"
            checked={noiseSuppression}
            disabled={live || joining}
            onChange={(e) => act.setVoice({ noiseSuppression: e.currentTarget.checked })}
          />
          Noise suppression
        </label>
        {model.modes.inHost && <ToggleShortcuts model={model} />}
        {leader && (
          <>
            <label>
              Release delay
              <select
                aria-label="Release delay"
                value={releaseDelay}
                onChange={(e) => act.setTalkSettings({ releaseDelay: Number(e.currentTarget.value) as ReleaseDelay })}
              >
                {releaseDelays.map((ms) => (
                  <option key={ms} value={ms}>
                    {ms === 0 ? "Off" : `${ms} ms`}
                  </option>
                ))}
              </select>
            </label>
            <label>
              <input
                type="checkbox"
                checked={onAirSound}
                onChange={(e) => act.setTalkSettings({ onAirSound: e.currentTarget.checked })}
              />
              On-air sound
            </label>
            <label>
              Talk cap
              <select aria-label="Talk cap" value={cap} onChange={(e) => act.setVoice({ cap: Number(e.currentTarget.value) })}>
                {caps.map((seconds) => (
                  <option key={seconds} value={seconds}>
                    {capText(seconds)}
                  </option>
                ))}
              </select>
            </label>
            <label>
              At the cap
              <select
                aria-label="At the cap"
                value={stopAtCap ? "stop" : "leave"}
                onChange={(e) => act.setVoice({ stopAtCap: e.currentTarget.value === "stop" })}
              >
                <option value="leave">Leave the session</option>
                <option value="stop">Stop sending, keep listening</option>
              </select>
            </label>
            {model.modes.inHost && <PassThrough model={model} />}
          </>
        )}
      </div>
    </FloatingPanel>
  );
}
