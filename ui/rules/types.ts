import type { TalkKey } from "./seats";

export type Slot = 0 | 1 | 2;
export type Pan = "Left" | "Both" | "Right";

// What the voice session reports; the owner gets a fresh record on every change.
export interface SessionState {
  members: [number[], number[], number[]];
  speakers: [string[], string[], string[]];
  sending: number;
  aliases: Record<number, string>;
  // A talk key was held past its cap, and sending stopped until it is let go.
  capped?: boolean;
  // Joined without a microphone: the session only listens.
  listenOnly?: boolean;
}

// How the talk gate treats the microphone.
export interface GateSettings {
  // Voice activation opens above this level, in dBFS of one quantum's mean power.
  threshold: number;
  // The squad route opens only while the squad talk key ("Squad") is held.
  pushToTalk: boolean;
  // Seconds a radio or all talk key may be held in one go.
  cap: number;
  // At the cap: stop sending until the keys are let go, rather than end the session.
  stopAtCap: boolean;
}

// The talk-key names of the held-key map: the radio and all keys, and the squad's own key.
export type HeldKey = TalkKey | "Squad";

// What the console hands the session. Maps are keyed by slot ("0", "1", "2") and by seat name.
export interface SessionSettings {
  keys: Record<string, HeldKey>;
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
  // Absent, the gate keeps its defaults: voice activation at its usual level, the 60 s cap ending the session.
  gate?: GateSettings;
}

// The invitation reader's result.
export interface Access {
  id: number;
  url: string;
  tokens: [string, string, string];
  expires: number;
}
