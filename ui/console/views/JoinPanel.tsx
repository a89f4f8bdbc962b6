import { useState } from "preact/hooks";
import type { TargetedEvent } from "preact";
import { invoke } from "../../host/bridge";
import { parseInvitation, serverOrigin } from "../../rules/invitation";
import { errorText } from "../../common/errors";
import { Icon } from "../../common/icons";
import { squadLabel } from "../../rules/seats";
import type { Access } from "../../rules/types";

export interface JoinPanelProps {
  access: Access | null;
  onReady(access: Access | null): void;
  hostCodes: string[] | null;
  saveCodes(codes: string[] | null): void;
  online: boolean;
}

// The host keeps seat 0; the others are offered in this order.
const inviteOrder = [2, 3, 4, 1, 5, 6, 7];

type FormEvent = TargetedEvent<HTMLFormElement, Event>;

function field(form: HTMLFormElement, name: string): string {
  const element = form.elements.namedItem(name) as HTMLInputElement | HTMLTextAreaElement | null;
  return element?.value ?? "";
}

// Host name of the server origin, with the port only when it is not the scheme's default.
const serverHost = (url: string) => new URL(url).host;

export function JoinPanel({ access, onReady, hostCodes, saveCodes, online }: JoinPanelProps) {
  const [hostTab, setHostTab] = useState(false);
  const [error, setError] = useState("");
  const [copied, setCopied] = useState(-1);
  const [manual, setManual] = useState("");

  const chooseTab = (host: boolean) => {
    setHostTab(host);
    setError("");
  };

  const createSession = async (e: FormEvent) => {
    e.preventDefault();
    setError("");
    const form = e.currentTarget;
    const url = field(form, "url");
    const key = field(form, "key");
    const secret = field(form, "secret");
    // The secret leaves the page at once: it lives only for the one signing call.
    (form.elements.namedItem("secret") as HTMLInputElement).value = "";
    try {
      const origin = serverOrigin(url);
      const entries = await invoke<string[]>("invites", { key: key.trim(), secret });
      const codes = entries.map((entry) => `TV1~${origin}~${entry}`);
      const own = parseInvitation(codes[0]);
      saveCodes(codes);
      onReady(own);
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const reviewInvitation = (e: FormEvent) => {
    e.preventDefault();
    setError("");
    try {
      onReady(parseInvitation(field(e.currentTarget, "invite")));
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const copy = (seat: number) => {
    const code = hostCodes?.[seat] ?? "";
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(code))
      .then(
        () => {
          setCopied(seat);
          setManual("");
        },
        () => setManual(code),
      );
  };

  const changeSession = () => {
    saveCodes(null);
    onReady(null);
    setCopied(-1);
    setManual("");
  };

  if (access) {
    const until = new Date(access.expires).toLocaleTimeString();
    return (
      <div class="invite-bar">
        <span>
          <b>{squadLabel(access.id)}</b> · {serverHost(access.url)}
        </span>
        {hostCodes && (
          <details>
            <summary>Invite teammates</summary>
            <div class="passes">
              <p>Send one code privately to each person. Reusable until {until}. A shared seat can displace its first player.</p>
              {inviteOrder.map((seat) => (
                <button type="button" key={seat} onClick={() => copy(seat)}>
                  {copied === seat ? <Icon name="check" /> : <Icon name="copy" />}
                  {squadLabel(seat)}
                </button>
              ))}
              {manual && (
                <label>
                  Copy invitation manually
                  <textarea readOnly value={manual} onFocus={(e) => e.currentTarget.select()} />
                </label>
              )}
            </div>
          </details>
        )}
        {!online && (
          <button type="button" onClick={changeSession}>
            Change session
          </button>
        )}
      </div>
    );
  }

  return (
    <div class="lobby">
      <section class="lobbyIntro">
        <Icon name="audio-lines" />
        <h1>Friday Night</h1>
        <p>Two squads, one shared radio.</p>
        <div>
          <Icon name="users" />
          <span>Squad A</span>
          <span>4 seats</span>
        </div>
        <div>
          <Icon name="users" />
          <span>Squad B</span>
          <span>4 seats</span>
        </div>
        <div>
          <Icon name="radio" />
          <span>Shared Radio</span>
          <span>2 operators</span>
        </div>
      </section>
      <section class="entry">
        <div class="entrytabs">
          <button type="button" aria-pressed={!hostTab} onClick={() => chooseTab(false)}>
            Join session
          </button>
          <button type="button" aria-pressed={hostTab} onClick={() => chooseTab(true)}>
            Host session
          </button>
        </div>
        {hostTab ? (
          <form autocomplete="off" onSubmit={createSession}>
            <label>
              LiveKit server
              <input name="url" type="text" required placeholder="wss://your-project.livekit.cloud" />
            </label>
            <label>
              API key
              <input name="key" type="text" required autocomplete="off" />
            </label>
            <label>
              API secret
              <input name="secret" type="password" required autocomplete="new-password" />
            </label>
            <p>Only the host needs project credentials. This app signs invitations locally. Connecting uses your provider’s quota.</p>
            <button type="submit" class="primary">
              <Icon name="user-round-plus" />
              Create private session
            </button>
          </form>
        ) : (
          <form onSubmit={reviewInvitation}>
            <label>
              Private invitation
              <textarea name="invite" spellcheck={false} placeholder="Paste your seat code" required maxLength={5000} />
            </label>
            <p>Join only a host you trust. Check the server and squad before enabling your microphone.</p>
            <button type="submit" class="primary">
              Review invitation
            </button>
          </form>
        )}
        {error && <p role="alert">{error}</p>}
      </section>
    </div>
  );
}

export interface DevicePickerProps {
  devices: [string, string];
  setDevices(devices: [string, string]): void;
}

const enumerateFailure = "Could not enumerate devices. Use your system defaults.";
const deviceNote =
  "Some device names appear only after mic permission. If output selection is unavailable, choose headphones in system settings.";

export function DevicePicker({ devices, setDevices }: DevicePickerProps) {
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
    setDevices(next);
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
        <select aria-label="Headphones" value={devices[1]} disabled={!canChooseOutput} onChange={(e) => choose(1, e.currentTarget.value)}>
          <option value="">System default</option>
          {options("audiooutput")}
        </select>
      </label>
      <p>{failure || deviceNote}</p>
    </details>
  );
}
