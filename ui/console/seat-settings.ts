import { isChordText } from "../rules/chord";
import { seatNames } from "../rules/seats";
import type { Pan, Slot } from "../rules/types";

// How the seat's microphone reaches its squad, and what a talk key held too long does.
export interface VoiceSettings {
  // Voice activation opens above this level (dBFS of the mean power of 128 frames).
  threshold: number;
  // The squad hears the microphone only while its own talk key or button is held.
  pushToTalk: boolean;
  // The desktop's shortcut for the squad's push-to-talk, none until chosen, and whether the game
  // in front gets its key too.
  squadKey: string | null;
  squadPass: boolean;
  // The browser's own noise suppression on the microphone.
  noiseSuppression: boolean;
  // Seconds a radio or all talk key may be held in one go.
  cap: number;
  // At the cap: stop sending until the key is let go and keep listening, rather than leave.
  stopAtCap: boolean;
}

// Everything a member sets for a seat, kept on this computer under the seat's name.
export interface SeatSettings {
  voice: VoiceSettings;
  levels: Record<string | number, number>;
  disabled: Record<string | number, boolean>;
  pan: [Pan, Pan, Pan];
  priority: Slot | null;
  mute: boolean;
  deaf: boolean;
  mouse: boolean;
}

export const thresholdRange = { min: -70, max: -10 } as const;
export const capChoices = [60, 120, 180, 300] as const;
const LONGEST_CAP = 300;

export const defaultVoice: VoiceSettings = {
  // The level at which voice activation has always opened (a mean power of 0.000035).
  threshold: -45,
  pushToTalk: false,
  squadKey: null,
  squadPass: false,
  noiseSuppression: true,
  cap: 60,
  stopAtCap: false,
};

export const defaultSeatSettings = (): SeatSettings => ({
  voice: { ...defaultVoice },
  // Both radio operators' voices start below full.
  levels: { 0: 85, 1: 72, 2: 65, [seatNames[0]]: 80, [seatNames[1]]: 72 },
  disabled: {},
  pan: ["Both", "Both", "Both"],
  priority: 1,
  mute: false,
  deaf: false,
  mouse: false,
});

const storageKey = (seat: number) => `talvane.seat.${seatNames[seat]}`;
const pans: readonly unknown[] = ["Left", "Both", "Right"];
// Channel indices and seat names: the only keys the level and listen maps hold.
const targets: readonly string[] = ["0", "1", "2", ...seatNames];

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null;
const isLevel = (value: unknown): value is number =>
  Number.isInteger(value) && (value as number) >= 0 && (value as number) <= 100;

function entries<T>(value: unknown, keep: (entry: unknown) => entry is T): Record<string, T> | null {
  if (!isRecord(value)) return null;
  return Object.fromEntries(Object.entries(value).filter(([key, entry]) => targets.includes(key) && keep(entry))) as Record<
    string,
    T
  >;
}

function voiceOf(value: unknown): VoiceSettings {
  const voice = { ...defaultVoice };
  if (!isRecord(value)) return voice;
  const { threshold, pushToTalk, squadKey, squadPass, noiseSuppression, cap, stopAtCap } = value;
  if (Number.isInteger(threshold) && (threshold as number) >= thresholdRange.min && (threshold as number) <= thresholdRange.max)
    voice.threshold = threshold as number;
  if (typeof pushToTalk === "boolean") voice.pushToTalk = pushToTalk;
  if (isChordText(squadKey)) voice.squadKey = squadKey;
  if (typeof squadPass === "boolean") voice.squadPass = squadPass;
  if (typeof noiseSuppression === "boolean") voice.noiseSuppression = noiseSuppression;
  // Any whole number of seconds up to five minutes; the console offers the usual ones.
  if (Number.isInteger(cap) && (cap as number) > 0 && (cap as number) <= LONGEST_CAP) voice.cap = cap as number;
  if (typeof stopAtCap === "boolean") voice.stopAtCap = stopAtCap;
  return voice;
}

// Each part is taken only when it is of its allowed form; anything else (damaged JSON, other
// types, storage that refuses access) leaves that part at its default.
export function loadSeatSettings(seat: number): SeatSettings {
  const settings = defaultSeatSettings();
  let value: unknown;
  try {
    value = JSON.parse(localStorage.getItem(storageKey(seat)) ?? "null");
  } catch {
    return settings;
  }
  if (!isRecord(value)) return settings;
  settings.voice = voiceOf(value.voice);
  settings.levels = entries(value.levels, isLevel) ?? settings.levels;
  settings.disabled = entries(value.disabled, (entry): entry is boolean => typeof entry === "boolean") ?? settings.disabled;
  if (Array.isArray(value.pan) && value.pan.length === 3 && value.pan.every((pan) => pans.includes(pan)))
    settings.pan = value.pan as [Pan, Pan, Pan];
  if (value.priority === null || value.priority === 0 || value.priority === 1 || value.priority === 2)
    settings.priority = value.priority;
  for (const flag of ["mute", "deaf", "mouse"] as const) {
    if (typeof value[flag] === "boolean") settings[flag] = value[flag];
  }
  return settings;
}

export function saveSeatSettings(seat: number, settings: SeatSettings): void {
  try {
    localStorage.setItem(storageKey(seat), JSON.stringify(settings));
  } catch {
    // storage unavailable: the settings last for this page only
  }
}
