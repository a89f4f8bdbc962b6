import type { ButtonHTMLAttributes, ComponentChildren, JSX } from "preact";
import { levelOf } from "../../rules/levels";
import { seatNames } from "../../rules/seats";
import type { Slot } from "../../rules/types";
import type { ConsoleModel } from "../model";
import p12 from "../../people/12.jpg";
import p20 from "../../people/20.jpg";
import p32 from "../../people/32.jpg";
import p44 from "../../people/44.jpg";
import p51 from "../../people/51.jpg";
import p57 from "../../people/57.jpg";
import p65 from "../../people/65.jpg";
import p75 from "../../people/75.jpg";
import { Icon } from "../../common/icons";
import { channelName, channelOf } from "./on-air";

type ButtonProps = Omit<ButtonHTMLAttributes<HTMLButtonElement>, "label">;

// The label is both the accessible name and the tooltip.
export function IconButton({ label, children, ...rest }: ButtonProps & { label: string; children?: ComponentChildren }) {
  return (
    <button type="button" aria-label={label} title={label} {...rest}>
      {children}
    </button>
  );
}

// Seat i shows portrait number portraits[i].
const portraits = [p32, p44, p12, p57, p51, p65, p75, p20];

export function Avatar({ seat = 0 }: { seat?: number }) {
  return <img class="avatar" src={portraits[seat]} alt="" />;
}

// Mic input (own seat name), a person (other seat name) or a channel (index).
export function LevelControl({ model, target, vertical }: { model: ConsoleModel; target: Slot | string; vertical?: boolean }) {
  const { levels, disabled, deaf, mute, seat } = model.state;
  const level = levelOf(levels, target);
  let label: string;
  let front: JSX.Element;
  let off: boolean;
  if (typeof target === "number") {
    label = channelName(model, target);
    front = <Icon name="volume-2" />;
    off = Boolean(disabled[target]) || deaf;
  } else if (target === seatNames[seat]) {
    label = "Mic input";
    front = (
      <span class="micicon" title="Mic input">
        <Icon name="mic" />
      </span>
    );
    off = mute || deaf;
  } else {
    const silenced = Boolean(disabled[target]);
    // Named as the row shows the person, whose seat name may be nobody's name here.
    const seatIndex = (seatNames as readonly string[]).indexOf(target);
    label = seatIndex < 0 ? target : model.displayName(seatIndex);
    front = (
      <IconButton
        label={`${silenced ? "Unmute " : "Mute "}${label}`}
        aria-pressed={silenced}
        onClick={() => model.act.toggleDisabled(target)}
      >
        <Icon name={silenced ? "volume-x" : "volume-2"} />
      </IconButton>
    );
    off = silenced || deaf;
  }
  return (
    <div class={vertical ? "level vertical" : "level"}>
      {front}
      <input
        type="range"
        min={0}
        max={100}
        step={1}
        value={level}
        aria-label={`${label} level`}
        disabled={off}
        style={{ "--value": `${level}%` }}
        onInput={(event) => model.act.setLevel(target, Math.round(Number(event.currentTarget.value)))}
      />
      <span class="value">{level}%</span>
    </div>
  );
}

export function ListenButton({ model, channel }: { model: ConsoleModel; channel: Slot }) {
  if (channel === 0) {
    return (
      <button type="button" class="listen" disabled aria-pressed={true}>
        <Icon name="lock-keyhole" />
        Required
      </button>
    );
  }
  const on = !model.state.disabled[channel];
  const text = !on ? "Listen off" : model.modes.connectable && !model.live ? "Listen on" : "Listening";
  return (
    <button type="button" class="listen" aria-pressed={on} onClick={() => model.act.toggleDisabled(channel)}>
      <Icon name={on ? "headphones" : "headphone-off"} />
      {text}
    </button>
  );
}

// The squad's button exists only while it is push-to-talk.
export function TalkButton({ model, channel }: { model: ConsoleModel; channel: Slot }) {
  const { mute, deaf, voice } = model.state;
  const row = channelOf(model, channel);
  if (!row || (model.modes.connectable && !row.publishes)) return null;
  if (channel === 0 && !voice.pushToTalk) return null;
  const live = model.transmitting && model.sendingChannel === channel;
  const listenOnly = Boolean(model.state.sessionState?.listenOnly);
  const disabled = mute || deaf || listenOnly || (model.modes.connectable && !model.live);
  return (
    <button
      type="button"
      class={live ? "talk live" : "talk"}
      disabled={disabled}
      aria-label={`Hold to talk to ${row.name}`}
      title={`Hold ${row.keyLabel}`}
      {...model.act.talkHandlers(channel)}
    >
      {/* Drawn by the style sheet: the key is a hint, not part of the label that the name must contain. */}
      <kbd data-key={row.keyLabel} aria-hidden="true" />
      {row.name}
    </button>
  );
}
