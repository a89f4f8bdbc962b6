export { VoiceSession } from "./session";
export type { Access, Pan, SessionSettings, SessionState, Slot } from "./types";
