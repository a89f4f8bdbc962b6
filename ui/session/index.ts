export { VoiceSession, SEAT_MARKER, SEAT_SERVICE, LAB_SERVER, type Feed } from "./session";
export type { Access, Pan, SessionSettings, SessionState, Slot } from "./types";
