import { Fragment } from "preact";
import type { ConsoleModel } from "../model";
import { Icon } from "../../common/icons";
import { isActive } from "./on-air";

// Every channel heard now, in channel order, each with everyone heard on it (the console too).
function Signal({ model }: { model: ConsoleModel }) {
  const onAir = model.channels.filter((channel) => isActive(model, channel.index));
  return (
    <div class="signal">
      <h3>Now on air</h3>
      {onAir.length === 0 && (
        <>
          <p>
            <Icon name="arrow-down-left" />
            <span class="who">Quiet</span>
          </p>
          <small>No incoming audio</small>
        </>
      )}
      {onAir.map((channel) => {
        const sending = model.transmitting && model.sendingChannel === channel.index;
        return (
          <Fragment key={channel.index}>
            <p>
              <Icon name={sending ? "arrow-up-right" : "arrow-down-left"} />
              <span class="who">{model.speakerNames(channel.index)}</span>
            </p>
            <small>{channel.name}</small>
          </Fragment>
        );
      })}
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
