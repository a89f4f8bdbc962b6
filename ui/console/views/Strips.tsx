import type { Pan } from "../../rules/types";
import type { Channel, ConsoleModel } from "../model";
import { LevelControl, ListenButton } from "./controls";
import { ChannelMeter } from "./Meter";
import { Wave } from "./Wave";
import { Icon } from "../../common/icons";
import { isActive } from "./on-air";

const pans: Pan[] = ["Left", "Both", "Right"];

function Strip({ model, channel, compact }: { model: ConsoleModel; channel: Channel; compact: boolean }) {
  const index = channel.index;
  const active = isActive(model, index);
  const priority = model.state.priority === index;
  return (
    <section class={active ? "strip current" : "strip"} aria-label={channel.name}>
      <h2>
        <Icon name={channel.icon} />
        <b>{channel.name}</b>
        <kbd>{channel.keyLabel}</kbd>
      </h2>
      <div class="stripstatus">
        <ListenButton model={model} channel={index} />
        <span>{active ? `${model.speakerNames(index)} speaking` : "Quiet"}</span>
      </div>
      {compact && <Wave active={active} />}
      <div class="fader">
        <LevelControl model={model} target={index} vertical={!compact} />
        {!compact && <ChannelMeter model={model} channel={index} sends={channel.publishes} />}
      </div>
      {!compact && (
        <>
          <div class="pan">
            {pans.map((pan) => (
              <button
                type="button"
                key={pan}
                aria-pressed={model.state.pan[index] === pan}
                onClick={() => model.act.setPan(index, pan)}
              >
                {pan}
              </button>
            ))}
          </div>
          <button type="button" class="priority" aria-pressed={priority} onClick={() => model.act.togglePriority(index)}>
            {priority ? "Priority on" : "Set priority"}
          </button>
        </>
      )}
    </section>
  );
}

// Mixer and Compact: every listed channel as a strip.
export function Strips({ model }: { model: ConsoleModel }) {
  const compact = model.state.view === "Compact";
  return (
    <main class="main strips">
      <h1 class="sr-only">{model.state.view}</h1>
      {model.channels.map((channel) => (
        <Strip key={channel.index} model={model} channel={channel} compact={compact} />
      ))}
    </main>
  );
}
