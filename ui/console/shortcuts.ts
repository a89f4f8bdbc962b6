import { isChordText } from "../rules/chord";

export const shortcutChoices = ["Ctrl+Shift+R", "Ctrl+Shift+B", "F6", "F7", "F8", "F9", "F10", "F11", "F12"] as const;
export type Shortcuts = [string, string];

const storageKey = "talvane.keys";
const defaults: Shortcuts = ["Ctrl+Shift+R", "Ctrl+Shift+B"];

// Anything but a list of two shortcut texts of the offered or recorded form (damaged JSON, other
// values, storage that refuses access) falls back to the defaults rather than handing the host
// an unusable binding.
export function loadShortcuts(): Shortcuts {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(storageKey) ?? "null");
    if (Array.isArray(value) && value.length === 2 && value.every(isChordText)) {
      return [value[0], value[1]];
    }
  } catch {
    // fall through to the defaults
  }
  return [...defaults];
}

export function saveShortcuts(shortcuts: Shortcuts): void {
  try {
    localStorage.setItem(storageKey, JSON.stringify(shortcuts));
  } catch {
    // storage unavailable: the choice lasts for this page only
  }
}

// The optional shortcuts for "Mute my microphone" and "Deafen", in that order; null where none is
// chosen. Kept beside the talk shortcuts, for every seat.
export type Toggles = [string | null, string | null];
export const toggleLabels = ["Mute my microphone", "Deafen"] as const;

const togglesKey = "talvane.toggles";
const isToggle = (value: unknown) => value === null || isChordText(value);

// Anything but a list of two entries of the recorded form or null means none chosen.
export function loadToggles(): Toggles {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(togglesKey) ?? "null");
    if (Array.isArray(value) && value.length === 2 && value.every(isToggle)) return [value[0], value[1]];
  } catch {
    // fall through to none
  }
  return [null, null];
}

export function saveToggles(toggles: Toggles): void {
  try {
    localStorage.setItem(togglesKey, JSON.stringify(toggles));
  } catch {
    // storage unavailable: the choice lasts for this page only
  }
}
