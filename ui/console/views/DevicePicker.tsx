import { useState } from "preact/hooks";
import type { TargetedEvent } from "preact";
import type { ConsoleModel } from "../model";

const enumerateFailure = "Could not enumerate devices. Use your system defaults.";
const deviceNote =
  "Some device names appear only after mic permission. If output selection is unavailable, choose headphones in system settings.";

export function DevicePicker({ model }: { model: ConsoleModel }) {
  const { devices } = model.state;
  const [list, setList] = useState<MediaDeviceInfo[]>([]);
  const [failure, setFailure] = useState("");
  const canChooseOutput = typeof AudioContext !== "undefined" && "setSinkId" in AudioContext.prototype;

  // Listed afresh each time the section opens: labels appear once the microphone is allowed.
  const onToggle = (e: TargetedEvent<HTMLDetailsElement, Event>) => {
    if (!e.currentTarget.open) return;
    Promise.resolve()
      .then(() => navigator.mediaDevices.enumerateDevices())
      .then(setList, () => setFailure(enumerateFailure));
  };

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
    <details class="devices" onToggle={onToggle}>
      <summary>Audio devices</summary>
      <label>
        Microphone
        <select aria-label="Microphone" value={devices[0]} onChange={(e) => choose(0, e.currentTarget.value)}>
          <option value="">System default</option>
          {options("audioinput")}
        </select>
      </label>
      <label>
        Headphones
        <select
          aria-label="Headphones"
          value={devices[1]}
          disabled={!canChooseOutput}
          onChange={(e) => choose(1, e.currentTarget.value)}
        >
          <option value="">System default</option>
          {options("audiooutput")}
        </select>
      </label>
      <p>{failure || deviceNote}</p>
    </details>
  );
}
