import type { ConsoleModel } from "../model";
import { Icon } from "../../common/icons";
import { channelName, isActive } from "./on-air";

function Signal({ model }: { model: ConsoleModel }) {
  const incoming = model.incomingChannel;
  let who = "Quiet";
  let where = "No incoming audio";
  if (model.transmitting && model.sendingChannel !== null) {
    who = "You";
    where = channelName(model, model.sendingChannel);
  } else if (incoming !== null) {
    who = model.speakerNames(incoming);
    where = channelName(model, incoming);
  }
  return (
    <div class="signal">
      <h3>Now on air</h3>
      <p>
        <Icon name={model.transmitting ? "arrow-up-right" : "arrow-down-left"} />
        <span class="who">{who}</span>
      </p>
      <small>{where}</small>
    </div>
  );
}

export function SideColumn({ model }: { model: ConsoleModel }) {
  return (
    <aside class="side">
      <div class="session">
        <b>Friday Night</b>
        <p>
          <i class="dot" />
          {model.connectedCount} connected
        </p>
      </div>
      {model.state.view === "Console" && (
        <>
          <h3>Voice channels</h3>
          {model.channels.map((channel) => (
            <button
              type="button"
              key={channel.index}
              class="channel"
              aria-pressed={model.state.selected === channel.index}
              onClick={() => model.act.select(channel.index)}
            >
              <Icon name={channel.icon} />
              <span class="name">
                {channel.name}
                <small>{channel.keyLabel}</small>
              </span>
              <span class="count">
                {isActive(model, channel.index) ? <Icon name="audio-lines" class="orange" /> : <Icon name="user-round" />}
                {channel.members.length}
              </span>
            </button>
          ))}
          <Signal model={model} />
        </>
      )}
    </aside>
  );
}
