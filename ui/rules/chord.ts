// Talk shortcut texts as the host reads them: modifiers, then one main key (a letter, a digit or
// F1 to F24), joined by "+". A recorded chord is written in the form of the offered ones
// ("Ctrl+Shift+R", "F6"): modifiers in one fixed order, the key in upper case.

const modifiers = ["Ctrl", "Alt", "Shift", "Super"] as const;
const functionKey = /^F([1-9]|1[0-9]|2[0-4])$/;
const isMainKey = (key: string) => /^[A-Z0-9]$/.test(key) || functionKey.test(key);

export const chordMessages = {
  modifier: "Use at least one of Ctrl, Alt, Shift or Super, or a function key.",
  key: "Use a letter, a digit or F1 to F24 as the main key.",
} as const;

// The fields of a key press that make a chord.
export interface KeyPress {
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

// A key code of a modifier alone: a chord waits for its main key.
export const isModifierCode = (code: string): boolean => /^(Control|Alt|Shift|Meta|OS)(Left|Right)?$/.test(code);

// The main key named by a key code (its place on the keyboard, whatever the layout types there).
function mainKey(code: string): string | null {
  const match = /^Key([A-Z])$/.exec(code) ?? /^Digit([0-9])$/.exec(code);
  if (match) return match[1];
  return functionKey.test(code) ? code : null;
}

export type Recorded = { text: string } | { refused: string } | null;

// What a key press records: the chord's text, a refusal, or null while only modifiers are down.
export function recordChord(press: KeyPress): Recorded {
  if (isModifierCode(press.code)) return null;
  const key = mainKey(press.code);
  if (!key) return { refused: chordMessages.key };
  const held = [press.ctrlKey, press.altKey, press.shiftKey, press.metaKey];
  const names = modifiers.filter((_, i) => held[i]);
  if (names.length === 0 && !functionKey.test(key)) return { refused: chordMessages.modifier };
  return { text: [...names, key].join("+") };
}

// A shortcut text of the recorded form: each modifier at most once and in order, a main key,
// and at least one modifier unless the key is a function key.
export function isChordText(text: unknown): text is string {
  if (typeof text !== "string") return false;
  const parts = text.split("+");
  const key = parts.pop()!;
  if (!isMainKey(key)) return false;
  let last = -1;
  for (const part of parts) {
    const index = (modifiers as readonly string[]).indexOf(part);
    if (index <= last) return false;
    last = index;
  }
  return parts.length > 0 || functionKey.test(key);
}
