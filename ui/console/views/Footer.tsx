import type { ConsoleModel } from "../model";
import { Avatar, IconButton, TalkButton } from "./controls";
import { Icon } from "../../common/icons";
import { channelName } from "./on-air";

// The first case that applies wins.
function routeText(model: ConsoleModel): string {
  if (model.modes.connectable && !model.live) return "Mic off";
  if (model.state.deaf) return "Deafened";
  if (model.state.mute) return "Mic muted";
  if (model.transmitting && model.sendingChannel !== null) return `TX · ${channelName(model, model.sendingChannel)}`;
  if (model.heldCount > 0) return "TX paused";
  return `Voice · ${channelName(model, 0)}`;
}

export function Footer({ model }: { model: ConsoleModel }) {
  const micOff = model.state.mute || model.state.deaf;
  return (
    <footer>
      <div class="self">
        {model.state.invitationMode ? <Icon name="user-round" /> : <Avatar seat={model.state.seat} />}
        <b>{model.displayName(model.state.seat)}</b>
        <IconButton
          label={model.state.mute ? "Unmute mic" : "Mute mic"}
          disabled={model.state.deaf}
          aria-pressed={micOff}
          onClick={() => model.act.toggleMute()}
        >
          <Icon name={micOff ? "mic-off" : "mic"} />
        </IconButton>
        <IconButton
          label={model.state.deaf ? "Undeafen" : "Deafen"}
          aria-pressed={model.state.deaf}
          onClick={() => model.act.toggleDeaf()}
        >
          <Icon name={model.state.deaf ? "headphone-off" : "headphones"} />
        </IconButton>
      </div>
      <p class={model.transmitting ? "route tx" : "route"} role="status">
        {routeText(model)}
      </p>
      <div class="keys">
        <TalkButton model={model} channel={1} />
        <TalkButton model={model} channel={2} />
      </div>
    </footer>
  );
}
