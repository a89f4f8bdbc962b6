import { levelOf } from "../rules/levels";
import type { Slot } from "../rules/types";
import { sideGains, type ChannelsHeard } from "../voice/mixer";
import type { Meters } from "../voice/session";
import type { AppState } from "./model";

// Demo mode has no sound: its simulated speaker and the console's own talk are metered as a voice
// of this loudness would be, through the channel's level, the speaker's and the channel's pan.
const DEMO_VOICE = 0.5;

export function demoMeters(state: AppState, incoming: Slot | null, sending: Slot | null): Meters {
  const heard: ChannelsHeard = [
    [0, 0],
    [0, 0],
    [0, 0],
  ];
  if (incoming !== null) {
    const played = (DEMO_VOICE * levelOf(state.levels, incoming) * levelOf(state.levels, "Riley")) / 10000;
    const [left, right] = sideGains(state.pan[incoming]);
    heard[incoming] = [played * left, played * right];
  }
  return { heard, send: { slot: sending ?? -1, peak: sending === null ? 0 : DEMO_VOICE } };
}
