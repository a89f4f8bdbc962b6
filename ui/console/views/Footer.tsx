import type { ConsoleModel } from "../model";
import { Avatar, IconButton, TalkButton } from "./controls";
import { Icon } from "../../common/icons";
import { channelName } from "./on-air";

// The first case that applies wins.
function routeText(model: ConsoleModel): string {
  if (model.connectable && !model.live) return "Mic off";
  if (model.deaf) return "Deafened";
  if (model.mute) return "Mic muted";
  if (model.transmitting && model.sendingChannel !== null) return `TX · ${channelName(model, model.sendingChannel)}`;
  if (model.held > 0) return "TX paused";
  return `Voice · ${channelName(model, 0)}`;
}

export function Footer({ model }: { model: ConsoleModel }) {
  const micOff = model.mute || model.deaf;
  return (
    <footer>
      <div class="self">
        {model.invitationMode ? <Icon name="user-round" /> : <Avatar seat={model.seat} />}
        <b>{model.displayName(model.seat)}</b>
        <IconButton
          label={model.mute ? "Unmute mic" : "Mute mic"}
          disabled={model.deaf}
          aria-pressed={micOff}
          onClick={() => model.toggleMute()}
        >
          <Icon name={micOff ? "mic-off" : "mic"} />
        </IconButton>
        <IconButton label={model.deaf ? "Undeafen" : "Deafen"} aria-pressed={model.deaf} onClick={() => model.toggleDeaf()}>
          <Icon name={model.deaf ? "headphone-off" : "headphones"} />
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
