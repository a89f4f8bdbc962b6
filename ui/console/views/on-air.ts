import type { Slot } from "../../rules/types";
import type { Channel, ConsoleModel } from "../model";

export function channelOf(model: ConsoleModel, index: Slot): Channel | undefined {
  return model.channels.find((channel) => channel.index === index);
}

export function channelName(model: ConsoleModel, channel: Slot): string {
  return channelOf(model, channel)?.name ?? "";
}

// A channel is active while someone (the console included) speaks on it.
export function isActive(model: ConsoleModel, channel: Slot): boolean {
  return model.speakerText(channel) !== "";
}
