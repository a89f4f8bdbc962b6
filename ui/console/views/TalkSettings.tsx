import type { ConsoleModel } from "../model";
import { releaseDelays, type ReleaseDelay } from "../settings";
import { PassThrough } from "./PassThrough";

// The radio operator's talk settings: how long a released talk key stays on air, and the cues.
export function TalkSettings({ model }: { model: ConsoleModel }) {
  const { releaseDelay, onAirSound } = model.state.talk;
  const { act } = model;
  return (
    <details class="devices talk-settings">
      <summary>Talk settings</summary>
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
      {model.modes.inHost && <PassThrough model={model} />}
    </details>
  );
}
