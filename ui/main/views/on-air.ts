import type { Slot } from "../../session/types";
import type { ConsoleModel } from "../model";

// A channel is active while someone (the console included) speaks on it.
export function isActive(model: ConsoleModel, channel: Slot): boolean {
  return model.speakerText(channel) !== "";
}

export function channelName(model: ConsoleModel, channel: Slot): string {
  return model.channels.find((row) => row.index === channel)?.name ?? "";
}
