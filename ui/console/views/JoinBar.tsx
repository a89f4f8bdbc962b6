import { useEffect, useRef } from "preact/hooks";
import { DevicePicker } from "./DevicePicker";
import { isLeader, seatNames, squadName, squadOf } from "../../rules/seats";
import type { ConsoleModel } from "../model";
import { ShortcutList } from "./ShortcutList";
import { TalkSettings } from "./TalkSettings";

const sideButtonsNote = "On a Wayland desktop the side buttons do not talk: its shortcut portal binds no mouse buttons.";

const seatOption = (seat: number) => `${seatNames[seat]} · ${squadName(squadOf(seat))}`;

export function JoinBar({ model }: { model: ConsoleModel }) {
  const { status, invitationMode, seat, mouse, nickname, error, errorDetail, notice, autoRejoin } = model.state;
  const { inHost, wayland } = model.modes;
  const { live, joining, reconnecting, act } = model;
  const busy = live || joining;
  // The bar appears once an invitation is taken: the display name is what comes next.
  const nameField = useRef<HTMLInputElement>(null);
  useEffect(() => nameField.current?.focus(), []);
  const leader = isLeader(seat);
  return (
    <div class="join" role="region" aria-label="Join">
      {/* The fields wrap as they come and go; the main button keeps its own place beside them. */}
      <div class="joinfields">
        <span class="mode">
          {inHost ? "Desktop" : "Browser"} · {status}
        </span>
        {invitationMode ? (
          <label>
            Display name
            <input
              type="text"
              placeholder="Display name"
              maxLength={24}
              disabled={busy}
              value={nickname}
              ref={nameField}
              onInput={(e) => act.setNickname(e.currentTarget.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter" && !e.repeat) void act.join();
              }}
            />
          </label>
        ) : (
          <label>
            Player
            <select
              aria-label="Player"
              value={seat}
              disabled={busy}
              onChange={(e) => act.chooseSeat(Number(e.currentTarget.value))}
            >
              {seatNames.map((_, s) => (
                <option key={s} value={s}>
                  {seatOption(s)}
                </option>
              ))}
            </select>
          </label>
        )}
        {!busy && <DevicePicker model={model} />}
        {inHost && !live && leader && (
          <>
            {(["Radio", "All"] as const).map((label, index) => (
              <ShortcutList key={label} model={model} index={index as 0 | 1} label={label} />
            ))}
          </>
        )}
        {inHost && leader && (
          <label>
            <input
              type="checkbox"
              checked={mouse}
              disabled={busy}
              aria-describedby={wayland ? "side-buttons-note" : undefined}
              onChange={(e) => act.setMouse(e.currentTarget.checked)}
            />
            Mouse 4/5
          </label>
        )}
        <TalkSettings model={model} leader={leader} />
        <label>
          <input type="checkbox" checked={autoRejoin} onChange={(e) => act.setAutoRejoin(e.currentTarget.checked)} />
          Rejoin by itself
        </label>
      </div>
      <button type="button" onClick={() => (busy ? act.leave() : void act.join())}>
        {reconnecting || live ? "Leave" : joining ? "Cancel" : "Join with mic"}
      </button>
      {inHost && leader && wayland && <small id="side-buttons-note">{sideButtonsNote}</small>}
      {live && model.state.sessionState?.listenOnly && <small>No microphone found: this console only listens.</small>}
      {reconnecting && notice && <p role="status">{notice}</p>}
      {error && <p role="alert">{error}</p>}
      {error && errorDetail && (
        <details class="error-detail">
          <summary>Details</summary>
          <p>{errorDetail}</p>
        </details>
      )}
    </div>
  );
}
