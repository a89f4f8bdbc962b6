import type { KeyPress } from "../rules/chord";
import type { Access, Pan, SessionState, Slot } from "../rules/types";
import type { Meters } from "../voice/session";
import type { Modes } from "./modes";
import type { Remembered } from "./remembered";
import type { VoiceSettings } from "./seat-settings";
import type { TalkSettings } from "./settings";
import type { Shortcuts, Toggles } from "./shortcuts";
import type { HeldKeys, TalkHandlers } from "./talk-inputs";

export type View = "Console" | "Mixer" | "Compact";
// "Reconnecting…": the connection was lost and the console joins again by itself.
export type Status = "Offline" | "Joining" | "Live" | "Reconnecting…";
export type ChannelIcon = "users" | "radio" | "megaphone";
// The floating panels, of which one at most is open.
export type Panel = "invite" | "devices" | "talk";

// All console state; the controller owns it and changes it only through its actions.
export interface AppState {
  invitationMode: boolean | null;
  access: Access | null;
  hostCodes: string[] | null;
  nickname: string;
  devices: [string, string];
  seat: number;
  status: Status;
  error: string;
  // The client's own words behind the error, when the error puts them plainly.
  errorDetail: string;
  // While reconnecting: why the last attempt did not get through, if one did not.
  notice: string;
  // Join again by itself when the connection to the voice server is lost.
  autoRejoin: boolean;
  sessionState: SessionState | null;
  shortcuts: Shortcuts;
  // The mute and deafen shortcuts, for every seat; null where none is chosen.
  toggles: Toggles;
  mouse: boolean;
  view: View;
  panel: Panel | null;
  selected: Slot;
  held: HeldKeys;
  // The last change of the held-key map dropped keys rather than releasing them.
  heldDropped: boolean;
  talk: TalkSettings;
  // The seat's squad voice and talk cap settings, kept with its other settings per seat.
  voice: VoiceSettings;
  // The device picker's look at the chosen microphone while it is open: its level in percent,
  // or the reason it could not be opened.
  micCheck: { level: number; loudest: number; failure: string } | null;
  // The invitation kept on this computer until it expires, offered for rejoining.
  remembered: Remembered | null;
  // Said beside the codes this console made when the server could not check their key and secret.
  hostNote: string;
  mute: boolean;
  deaf: boolean;
  levels: Record<string | number, number>;
  disabled: Record<string | number, boolean>;
  pan: [Pan, Pan, Pan];
  priority: Slot | null;
}

export interface Channel {
  index: Slot;
  name: string;
  members: number[];
  keyLabel: string;
  icon: ChannelIcon;
  // The seat may talk here (its grant publishes); talk buttons exist only then.
  publishes: boolean;
}

// Where the session the views show comes from: the voice session's last report and what it
// hears and sends now, or the demo's.
export interface SessionSource {
  session: SessionState | null;
  meters(): Meters;
}

// What the host form asks for; `keep` keeps the session's codes on this computer until they expire.
export interface HostRequest {
  url: string;
  key: string;
  secret: string;
  hours: number;
  keep: boolean;
}

// Every change the views may ask of the console.
export interface ConsoleActions {
  join(): Promise<void>;
  // Opens a floating panel, closing any other; closing one that is not open does nothing.
  openPanel(panel: Panel): void;
  closePanel(panel: Panel): void;
  leave(message?: string): void;
  // Makes a session's codes and takes the host's seat; fails with the reason to show.
  hostSession(request: HostRequest): Promise<void>;
  // Takes a pasted invitation code; fails with the reader's reason.
  reviewInvitation(code: string, keep: boolean): void;
  // Drops the invitation, the codes made here and what was kept of them.
  changeSession(): void;
  rejoin(): Promise<void>;
  setAutoRejoin(on: boolean): void;
  setNickname(nickname: string): void;
  setDevices(devices: [string, string]): void;
  checkMic(open: boolean, by?: "devices" | "squad"): void;
  chooseSeat(seat: number): void;
  setShortcut(index: 0 | 1, text: string): void;
  recordShortcut(index: 0 | 1, press: KeyPress): Promise<void>;
  // The mute (0) or deafen (1) shortcut: chosen from the list, none, or recorded.
  setToggle(index: 0 | 1, text: string | null): void;
  recordToggle(index: 0 | 1, press: KeyPress): Promise<void>;
  // The squad's push-to-talk shortcut, recorded (chosen from the list through setVoice).
  recordSquadKey(press: KeyPress): Promise<void>;
  setMouse(mouse: boolean): void;
  setTalkSettings(talk: Partial<TalkSettings>): void;
  setVoice(voice: Partial<VoiceSettings>): void;
  setView(view: View): void;
  select(channel: Slot): void;
  toggleMute(): void;
  toggleDeaf(): void;
  setLevel(target: Slot | string, value: number): void;
  toggleDisabled(target: Slot | string): void;
  setPan(channel: Slot, pan: Pan): void;
  togglePriority(channel: Slot): void;
  talkHandlers(channel: Slot): TalkHandlers;
}

// Everything the views read of the console: its state and modes as they are, what follows from
// them, and the actions.
export interface ConsoleModel {
  state: Readonly<AppState>;
  modes: Modes;
  live: boolean;
  // Joining, or joining again by itself.
  joining: boolean;
  reconnecting: boolean;
  // The channels listed in the views, in channel order.
  channels: Channel[];
  displayName(seat: number): string;
  sendingChannel: Slot | null;
  transmitting: boolean;
  incomingChannel: Slot | null;
  // Everyone heard on the channel, in seat order, the console itself as "You": seat names, and
  // the names shown (display names in invitation mode).
  speakerText(channel: Slot): string;
  heardNames(channel: Slot): string[];
  speakerNames(channel: Slot): string;
  // The seat is heard on the channel now, the console's own seat while it transmits there.
  speaking(channel: Slot, seat: number): boolean;
  // Shown in the session card: members of the all channel, 8 in demo mode.
  connectedCount: number;
  // The window can play the session on a chosen output device.
  canChooseOutput: boolean;
  // Number of talk inputs held now.
  heldCount: number;
  // What is heard on each channel and sent now, read as often as the meters draw.
  meters(): Meters;
  act: ConsoleActions;
}
