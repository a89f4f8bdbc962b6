import type { TalkKey } from "./seats";

export type Slot = 0 | 1 | 2;
export type Pan = "Left" | "Both" | "Right";

// What the voice session reports; the owner gets a fresh record on every change.
export interface SessionState {
  members: [number[], number[], number[]];
  speakers: [string[], string[], string[]];
  sending: number;
  aliases: Record<number, string>;
}

// What the console hands the session. Maps are keyed by slot ("0", "1", "2") and by seat name.
export interface SessionSettings {
  keys: Record<string, TalkKey>;
  mute: boolean;
  deaf: boolean;
  disabled: Record<string | number, boolean>;
  pan: [Pan, Pan, Pan];
  priority: Slot | null;
  levels: Record<string | number, number>;
  // Milliseconds a talk route stays on air after its keys are released; 0 when they were
  // dropped (blur, a cancelled pointer) rather than released, which cuts at once.
  tail: number;
  // Play the local on-air and off-air cues of the radio and all routes.
  cues: boolean;
}

// The invitation reader's result.
export interface Access {
  id: number;
  url: string;
  tokens: [string, string, string];
  expires: number;
}
