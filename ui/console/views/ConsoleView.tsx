import { seatNames } from "../../rules/seats";
import type { Channel, ConsoleModel } from "../model";
import { Avatar, LevelControl, ListenButton } from "./controls";
import { Wave } from "./Wave";
import { Icon } from "../../common/icons";
import { channelOf, isActive } from "./on-air";

// Not a live region: who speaks changes with every breath; the footer announces the console's
// own state.
function Speakers({ model, channel }: { model: ConsoleModel; channel: Channel }) {
  let text = "No one speaking";
  if (isActive(model, channel.index)) {
    const names = model.heardNames(channel.index);
    const others = names.filter((name) => name !== "You");
    text =
      names.length > others.length
        ? ["Transmitting · You", ...(others.length ? [`${others.join(", ")} speaking`] : [])].join(" · ")
        : `${others.join(", ")} speaking`;
  }
  return (
    <p class="speakers">
      {text !== "No one speaking" && <i class="dot" />}
      {text}
    </p>
  );
}

function Member({ model, channel, seat }: { model: ConsoleModel; channel: Channel; seat: number }) {
  const own = seat === model.state.seat;
  const speaking = model.speaking(channel.index, seat);
  return (
    <div class="member">
      {model.state.invitationMode ? <Icon name="user-round" /> : <Avatar seat={seat} />}
      <div class="who">
        <p>
          <b>
            {model.displayName(seat)}
            {own && " (you)"}
          </b>
          {speaking && <Icon name="audio-lines" class="orange speaking" />}
        </p>
        {own && <small>Mic input</small>}
      </div>
      <LevelControl model={model} target={seatNames[seat]} />
    </div>
  );
}

export function ConsoleView({ model }: { model: ConsoleModel }) {
  const channel = channelOf(model, model.state.selected) ?? model.channels[0];
  const count = channel.members.length;
  return (
    <main class="main">
      <div class="heading">
        <h1>{channel.name}</h1>
        <ListenButton model={model} channel={channel.index} />
      </div>
      <div class="meta">
        <kbd>{channel.keyLabel}</kbd>
        <span>{count === 1 ? "1 member" : `${count} members`}</span>
        {model.state.priority === channel.index && <span>Priority</span>}
      </div>
      <Wave active={isActive(model, channel.index)} />
      <div class="status">
        <Speakers model={model} channel={channel} />
        <LevelControl model={model} target={channel.index} />
      </div>
      <h2>Members ({count})</h2>
      {channel.members.map((seat) => (
        <Member key={seat} model={model} channel={channel} seat={seat} />
      ))}
    </main>
  );
}
