import type { HTMLAttributes } from "preact";
import type { Pan, Slot } from "../rules/types";

export type View = "Console" | "Mixer" | "Compact";
export type Status = "Offline" | "Joining" | "Live";
export type ChannelIcon = "users" | "radio" | "megaphone";

export interface Channel {
  index: Slot;
  name: string;
  members: number[];
  keyLabel: string;
  icon: ChannelIcon;
  // The seat may talk here (its grant publishes); talk buttons exist only then.
  publishes: boolean;
}

// Handlers the App gives each talk button (pointer and keyboard holding).
export type TalkHandlers = Pick<
  HTMLAttributes<HTMLButtonElement>,
  "onPointerDown" | "onPointerUp" | "onLostPointerCapture" | "onPointerCancel" | "onKeyDown" | "onKeyUp" | "onBlur"
>;

// Everything the views read of the App, and every change they may ask of it.
export interface ConsoleModel {
  connectable: boolean;
  demo: boolean;
  invitationMode: boolean | null;
  seat: number;
  live: boolean;
  view: View;
  selected: Slot;
  mute: boolean;
  deaf: boolean;
  levels: Record<string | number, number>;
  disabled: Record<string | number, boolean>;
  pan: [Pan, Pan, Pan];
  priority: Slot | null;
  // Number of talk inputs held now.
  held: number;

  // The channels listed in the views, in channel order.
  channels: Channel[];
  displayName(seat: number): string;
  sendingChannel: Slot | null;
  transmitting: boolean;
  incomingChannel: Slot | null;
  speakerText(channel: Slot): string;
  speakerNames(channel: Slot): string;
  // Shown in the session card: members of the all channel, 8 in demo mode.
  connectedCount: number;

  setView(view: View): void;
  select(channel: Slot): void;
  toggleMute(): void;
  toggleDeaf(): void;
  setLevel(target: Slot | string, value: number): void;
  toggleDisabled(target: Slot | string): void;
  setPan(channel: Slot, pan: Pan): void;
  togglePriority(channel: Slot): void;
  talkHandlers(channel: 1 | 2): TalkHandlers;
}
