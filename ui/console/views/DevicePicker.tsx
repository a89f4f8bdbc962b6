import { useEffect } from "preact/hooks";
import type { ConsoleModel } from "../model";
import { useDeviceList } from "./device-list";
import { FloatingPanel } from "./FloatingPanel";

const deviceNote =
  "Some device names appear only after mic permission. If output selection is unavailable, choose headphones in system settings.";
const blockedNote =
  "This page may not use the microphone. Allow it in the browser's site settings to check it and to choose a device.";

// The chosen microphone's live level, drawn like the mixer's meters.
function MicLevel({ level, failure }: { level: number; failure: string }) {
  if (failure) return <p role="alert">{failure}</p>;
  return (
    <div class="meter mic" role="meter" aria-label="Mic level" aria-valuemin={0} aria-valuemax={100} aria-valuenow={level}>
      <i style={{ "--peak": `${level}%` }} />
    </div>
  );
}

export function DevicePicker({ model }: { model: ConsoleModel }) {
  const { devices, micCheck } = model.state;
  const { act } = model;
  const open = model.state.panel === "devices";
  const { devices: list, failure, permission, grants } = useDeviceList(open);

  // While open, the chosen microphone is looked at; closing the panel lets the microphone go.
  useEffect(() => {
    if (!open) return;
    act.checkMic(true);
    return () => act.checkMic(false);
  }, [open, act]);
  // A check the browser refused is tried again once the user allows the microphone (in the site
  // settings, the panel still open): on that grant only, not whenever the check changes.
  const refused = Boolean(micCheck?.failure);
  useEffect(() => {
    if (open && grants > 0 && refused) act.checkMic(true);
  }, [open, grants, act]);

  const options = (kind: MediaDeviceKind) =>
    list
      .filter((d) => d.kind === kind && d.deviceId !== "" && d.deviceId !== "default")
      .map((d, i) => (
        <option key={d.deviceId} value={d.deviceId}>
          {d.label || `Device ${i + 1}`}
        </option>
      ));

  const choose = (index: 0 | 1, id: string) => {
    const next: [string, string] = [...devices];
    next[index] = id;
    model.act.setDevices(next);
  };

  return (
    <FloatingPanel model={model} name="devices" title="Audio devices" class="devices">
      {/* Floats below the join bar, so opening it moves nothing there. */}
      <div class="devicepanel">
        <label>
          Microphone
          <select aria-label="Microphone" value={devices[0]} onChange={(e) => choose(0, e.currentTarget.value)}>
            <option value="">System default</option>
            {options("audioinput")}
          </select>
        </label>
        {micCheck && <MicLevel level={micCheck.level} failure={micCheck.failure} />}
        <label>
          Headphones
          <select
            aria-label="Headphones"
            value={devices[1]}
            disabled={!model.canChooseOutput}
            onChange={(e) => choose(1, e.currentTarget.value)}
          >
            <option value="">System default</option>
            {options("audiooutput")}
          </select>
        </label>
        <p>{failure || (permission === "denied" ? blockedNote : deviceNote)}</p>
      </div>
    </FloatingPanel>
  );
}
