// The console's talk settings, kept beside the talk shortcuts. Both default to the console's
// plain behaviour: the microphone cuts the moment the last talk key is released, and no cue sounds.

export const releaseDelays = [0, 100, 200, 300, 500] as const;
export type ReleaseDelay = (typeof releaseDelays)[number];

export interface TalkSettings {
  // Milliseconds the talk route stays on air after the last talk key is released.
  releaseDelay: ReleaseDelay;
  // A short local cue on going on air on the radio or to all, and another on going off air.
  onAirSound: boolean;
  // Per talk shortcut (radio, then all): the focused program, a game, gets the key too.
  passThrough: [boolean, boolean];
}

const storageKey = "talvane.settings";
export const defaultSettings: TalkSettings = { releaseDelay: 0, onAirSound: false, passThrough: [false, false] };

const isDelay = (value: unknown): value is ReleaseDelay => (releaseDelays as readonly unknown[]).includes(value);
const isPair = (value: unknown): value is [boolean, boolean] =>
  Array.isArray(value) && value.length === 2 && value.every((entry) => typeof entry === "boolean");

// Each field is taken only when it is one of its allowed values; anything else (damaged JSON,
// other types, storage that refuses access) leaves that field at its default.
export function loadSettings(): TalkSettings {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(storageKey) ?? "null");
    if (typeof value === "object" && value !== null) {
      const { releaseDelay, onAirSound, passThrough } = value as Record<string, unknown>;
      return {
        releaseDelay: isDelay(releaseDelay) ? releaseDelay : defaultSettings.releaseDelay,
        onAirSound: typeof onAirSound === "boolean" ? onAirSound : defaultSettings.onAirSound,
        passThrough: isPair(passThrough) ? [passThrough[0], passThrough[1]] : [...defaultSettings.passThrough],
      };
    }
  } catch {
    // fall through to the defaults
  }
  return { ...defaultSettings, passThrough: [...defaultSettings.passThrough] };
}

export function saveSettings(settings: TalkSettings): void {
  try {
    localStorage.setItem(storageKey, JSON.stringify(settings));
  } catch {
    // storage unavailable: the choice lasts for this page only
  }
}
