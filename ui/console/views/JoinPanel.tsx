import { useState } from "preact/hooks";
import type { TargetedEvent } from "preact";
import { invitationCode, parseInvitation, serverOrigin } from "../../rules/invitation";
import { errorText } from "../../common/errors";
import { Icon } from "../../common/icons";
import { squadLabel } from "../../rules/seats";
import type { ConsoleModel } from "../model";

// The host keeps seat 0; the others are offered in this order.
const inviteOrder = [2, 3, 4, 1, 5, 6, 7];

type FormEvent = TargetedEvent<HTMLFormElement, Event>;

function field(form: HTMLFormElement, name: string): string {
  const element = form.elements.namedItem(name) as HTMLInputElement | HTMLTextAreaElement | null;
  return element?.value ?? "";
}

// Host name of the server origin, with the port only when it is not the scheme's default.
const serverHost = (url: string) => new URL(url).host;

export function JoinPanel({ model }: { model: ConsoleModel }) {
  const { access, hostCodes } = model.state;
  const { act } = model;
  const online = model.live || model.joining;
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
      const entries = await act.invites(key.trim(), secret);
      const codes = entries.map((entry) => invitationCode(origin, entry));
      const own = parseInvitation(codes[0]);
      act.saveCodes(codes);
      act.onReady(own);
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const reviewInvitation = (e: FormEvent) => {
    e.preventDefault();
    setError("");
    try {
      act.onReady(parseInvitation(field(e.currentTarget, "invite")));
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
    act.saveCodes(null);
    act.onReady(null);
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
            <p>
              Only the host needs project credentials. This app signs invitations locally. Connecting uses your provider’s quota.
            </p>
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
