import { useLayoutEffect, useRef, useState } from "preact/hooks";
import type { TargetedEvent } from "preact";
import { errorText } from "../../common/errors";
import { Icon } from "../../common/icons";
import { hostSeat, roomSeats, squadLabel, squadName, squads, type SquadName } from "../../rules/seats";
import type { ConsoleModel } from "../model";
import { FloatingPanel } from "./FloatingPanel";

const focusable = "button:enabled, summary, input:enabled, select:enabled, textarea:enabled";

// The host keeps its own seat; the others are offered squad by squad.
const inviteOrder = [...squads.a, ...squads.b].filter((seat) => seat !== hostSeat);
// How long a new session's codes last, in hours; the first is the default.
const sessionLengths = [2, 4, 8, 12, 24];

// The time of day, with the day when it is not today.
function untilText(expires: number): string {
  const until = new Date(expires);
  if (until.toDateString() === new Date().toDateString()) return until.toLocaleTimeString();
  return until.toLocaleString(undefined, { weekday: "short", hour: "numeric", minute: "2-digit" });
}

type FormEvent = TargetedEvent<HTMLFormElement, Event>;

function field(form: HTMLFormElement, name: string): string {
  const element = form.elements.namedItem(name) as HTMLInputElement | HTMLTextAreaElement | null;
  return element?.value ?? "";
}

// Host name of the server origin, with the port only when it is not the scheme's default.
const serverHost = (url: string) => new URL(url).host;

const keepChoice = (form: HTMLFormElement) => (form.elements.namedItem("remember") as HTMLInputElement | null)?.checked === true;

// Off unless ticked, in either form.
function RememberChoice() {
  return (
    <label class="remember">
      <input type="checkbox" name="remember" />
      Remember on this computer until it expires
    </label>
  );
}

// The invitation kept on this computer, offered until it expires.
function RejoinOffer({ model }: { model: ConsoleModel }) {
  const remembered = model.state.remembered;
  if (!remembered) return null;
  const { access, name } = remembered;
  return (
    <div class="rejoin">
      <button type="button" class="primary" onClick={() => void model.act.rejoin()}>
        {name ? `Rejoin Friday Night as ${name}` : "Rejoin Friday Night"}
      </button>
      <p>
        {squadLabel(access.id)} · {serverHost(access.url)} · until {untilText(access.expires)}
      </p>
    </div>
  );
}

export function JoinPanel({ model }: { model: ConsoleModel }) {
  const { access, hostCodes, hostNote } = model.state;
  const { act } = model;
  const online = model.live || model.joining;
  const [hostTab, setHostTab] = useState(false);
  const [error, setError] = useState("");
  const [copied, setCopied] = useState(-1);
  const [manual, setManual] = useState("");
  const [confirming, setConfirming] = useState(false);
  const panel = useRef<HTMLDivElement>(null);
  const shown = useRef(access !== null);
  // Asked whether to discard, the keyboard starts on the safe answer (autofocus acts only once
  // per page).
  const keep = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => {
    if (confirming) keep.current?.focus();
  }, [confirming]);

  // The pressed button is gone once the lobby and the connected card swap. Back in the lobby the
  // keyboard continues from its first control; with an invitation taken, the join bar takes it
  // to the display name.
  useLayoutEffect(() => {
    if (shown.current === (access !== null)) return;
    shown.current = access !== null;
    if (access === null && (document.activeElement === document.body || !document.activeElement)) {
      panel.current?.querySelector<HTMLElement>(focusable)?.focus();
    }
  }, [access]);

  const chooseTab = (host: boolean) => {
    setHostTab(host);
    setError("");
  };

  const createSession = async (e: FormEvent) => {
    e.preventDefault();
    setError("");
    const form = e.currentTarget;
    const request = {
      url: field(form, "url"),
      key: field(form, "key"),
      secret: field(form, "secret"),
      hours: Number(field(form, "hours")),
      keep: keepChoice(form),
    };
    // The secret leaves the page at once: it lives only for the one signing call.
    (form.elements.namedItem("secret") as HTMLInputElement).value = "";
    try {
      await act.hostSession(request);
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const reviewInvitation = (e: FormEvent) => {
    e.preventDefault();
    setError("");
    try {
      act.reviewInvitation(field(e.currentTarget, "invite"), keepChoice(e.currentTarget));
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
    setConfirming(false);
    act.changeSession();
    setCopied(-1);
    setManual("");
  };
  // Codes made here, or a session kept on this computer, are gone once discarded: asked first.
  const losesSomething = hostCodes !== null || model.state.remembered !== null;
  const taken = new Set(model.state.sessionState?.members[2] ?? []);

  if (access) {
    const until = untilText(access.expires);
    return (
      <div class="invite-bar" ref={panel}>
        <span>
          <b>{squadLabel(access.id)}</b> · {serverHost(access.url)}
        </span>
        {hostCodes && (
          <FloatingPanel model={model} name="invite" title="Invite teammates">
            <div class="passes">
              <p>Send one code privately to each person. Reusable until {until}. A shared seat can displace its first player.</p>
              {/* Said where the codes are handed out. */}
              {hostNote && (
                <p class="host-note" role="status">
                  {hostNote}
                </p>
              )}
              {inviteOrder.map((seat) => (
                <button
                  type="button"
                  key={seat}
                  aria-label={`Copy invitation for ${squadLabel(seat)}${taken.has(seat) ? " · in session" : ""}`}
                  onClick={() => copy(seat)}
                >
                  {copied === seat ? <Icon name="check" /> : <Icon name="copy" />}
                  {squadLabel(seat)}
                  {taken.has(seat) && <span class="taken"> · in session</span>}
                </button>
              ))}
              <p class="sr-only" aria-live="polite">
                {copied >= 0 && `Copied the invitation for ${squadLabel(copied)}.`}
              </p>
              {manual && (
                <label>
                  Copy invitation manually
                  <textarea readOnly value={manual} onFocus={(e) => e.currentTarget.select()} />
                </label>
              )}
            </div>
          </FloatingPanel>
        )}
        {!online && !confirming && (
          <button type="button" onClick={() => (losesSomething ? setConfirming(true) : changeSession())}>
            Change session
          </button>
        )}
        {!online && confirming && (
          <div class="discard" role="group" aria-label="Discard this session?">
            <span>
              {hostCodes
                ? "Discard this session and its eight codes on this computer?"
                : "Discard this session on this computer?"}
            </span>
            <button type="button" ref={keep} onClick={() => setConfirming(false)}>
              Keep session
            </button>
            <button type="button" onClick={changeSession}>
              Discard session
            </button>
          </div>
        )}
      </div>
    );
  }

  return (
    <div class="lobby" role="main" ref={panel}>
      <section class="lobbyIntro">
        <Icon name="audio-lines" />
        <h1>Friday Night</h1>
        <p>Two squads, one shared radio.</p>
        {(Object.keys(squads) as SquadName[]).map((squad) => (
          <div key={squad}>
            <Icon name="users" />
            <span>{squadName(squad)}</span>
            <span>{`${squads[squad].length} seats`}</span>
          </div>
        ))}
        <div>
          <Icon name="radio" />
          <span>Shared Radio</span>
          <span>{`${roomSeats("radio").length} operators`}</span>
        </div>
      </section>
      <section class="entry">
        <RejoinOffer model={model} />
        <div class="entrytabs">
          <button type="button" aria-pressed={!hostTab} onClick={() => chooseTab(false)}>
            Join session
          </button>
          <button type="button" aria-pressed={hostTab} onClick={() => chooseTab(true)}>
            Host session
          </button>
        </div>
        {hostTab ? (
          <form autocomplete="off" onSubmit={(e) => void createSession(e)}>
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
              {/* Never to be stored: the data attributes ask the common password managers not to offer it. */}
              <input
                name="secret"
                type="password"
                required
                autocomplete="off"
                data-lpignore="true"
                data-1p-ignore="true"
                data-bwignore="true"
                data-form-type="other"
              />
            </label>
            <label class="length">
              Session length
              <select name="hours" defaultValue="2">
                {sessionLengths.map((hours) => (
                  <option key={hours} value={hours}>
                    {hours} hours
                  </option>
                ))}
              </select>
            </label>
            <p>
              Only the host needs project credentials. This app signs invitations locally. Connecting uses your provider’s quota.
            </p>
            <RememberChoice />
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
            <RememberChoice />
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
