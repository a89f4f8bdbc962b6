import type { Ref } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";
import type { ConsoleModel } from "../model";
import { Avatar, IconButton, TalkButton } from "./controls";
import { Icon } from "../../common/icons";
import { channelName } from "./on-air";

// The first case that applies wins.
function routeText(model: ConsoleModel): string {
  const { deaf, mute } = model.state;
  if (model.modes.connectable && !model.live) return "Mic off";
  if (deaf) return "Deafened";
  if (mute) return "Mic muted";
  if (model.state.sessionState?.listenOnly) return "Listening only · no microphone";
  if (model.state.sessionState?.capped) return "Talk cap reached · release the key to talk again";
  if (model.transmitting && model.sendingChannel !== null) return `TX · ${channelName(model, model.sendingChannel)}`;
  if (model.heldCount > 0) return "TX paused";
  if (model.state.voice.pushToTalk) return `Hold to talk · ${channelName(model, 0)}`;
  return `Voice · ${channelName(model, 0)}`;
}

// What a screen reader hears: the talk state, not each breath that voice activation sends.
function announcedText(model: ConsoleModel, shown: string): string {
  const byVoice = model.transmitting && model.sendingChannel === 0 && !model.state.voice.pushToTalk;
  return byVoice ? `Voice · ${channelName(model, 0)}` : shown;
}

// The page keeps scrolled-to and focused controls clear of the sticky footer by its height.
function useFooterClearance(): Ref<HTMLElement> {
  const footer = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    const root = document.documentElement;
    const sized = new ResizeObserver(() => {
      root.style.setProperty("--footer-height", `${Math.ceil(footer.current?.getBoundingClientRect().height ?? 0)}px`);
    });
    if (footer.current) sized.observe(footer.current);
    return () => {
      sized.disconnect();
      root.style.removeProperty("--footer-height");
    };
  }, []);
  return footer;
}

export function Footer({ model }: { model: ConsoleModel }) {
  const { mute, deaf, seat, invitationMode } = model.state;
  const micOff = mute || deaf;
  const route = routeText(model);
  const footer = useFooterClearance();
  return (
    <footer ref={footer}>
      <div class="self">
        {invitationMode ? <Icon name="user-round" /> : <Avatar seat={seat} />}
        <b>{model.displayName(seat)}</b>
        <IconButton
          label={mute ? "Unmute mic" : "Mute mic"}
          disabled={deaf}
          aria-pressed={micOff}
          onClick={() => model.act.toggleMute()}
        >
          <Icon name={micOff ? "mic-off" : "mic"} />
        </IconButton>
        <IconButton label={deaf ? "Undeafen" : "Deafen"} aria-pressed={deaf} onClick={() => model.act.toggleDeaf()}>
          <Icon name={deaf ? "headphone-off" : "headphones"} />
        </IconButton>
      </div>
      <p class={model.transmitting ? "route tx" : "route"} aria-hidden="true">
        {route}
      </p>
      <p class="sr-only" role="status">
        {announcedText(model, route)}
      </p>
      <div class="keys">
        <TalkButton model={model} channel={0} />
        <TalkButton model={model} channel={1} />
        <TalkButton model={model} channel={2} />
      </div>
    </footer>
  );
}
