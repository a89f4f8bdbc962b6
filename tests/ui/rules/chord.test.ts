import { describe, expect, it } from "vitest";
import { chordMessages, isChordText, recordChord } from "../../../ui/rules/chord";
import { shortcutChoices } from "../../../ui/console/shortcuts";

const press = (code: string, held = "") => ({
  code,
  ctrlKey: held.includes("c"),
  altKey: held.includes("a"),
  shiftKey: held.includes("s"),
  metaKey: held.includes("m"),
});

describe("recording a chord", () => {
  it.each([
    ["KeyK", "ac", { text: "Ctrl+Alt+K" }],
    ["Digit7", "s", { text: "Shift+7" }],
    ["KeyQ", "csam", { text: "Ctrl+Alt+Shift+Super+Q" }],
    ["F13", "", { text: "F13" }],
    ["F24", "c", { text: "Ctrl+F24" }],
    ["KeyK", "", { refused: chordMessages.modifier }],
    ["Digit1", "", { refused: chordMessages.modifier }],
    ["Space", "c", { refused: chordMessages.key }],
    ["Numpad5", "c", { refused: chordMessages.key }],
    ["F25", "c", { refused: chordMessages.key }],
    ["ControlLeft", "c", null],
    ["ShiftRight", "s", null],
    ["MetaLeft", "m", null],
  ])("%s with %j held records %j", (code, held, recorded) => {
    expect(recordChord(press(code, held))).toEqual(recorded);
  });
});

describe("shortcut texts", () => {
  it("takes every offered text and every recorded form", () => {
    for (const text of [...shortcutChoices, "Ctrl+Alt+K", "Shift+7", "Ctrl+Alt+Shift+Super+Q", "F24"])
      expect(isChordText(text)).toBe(true);
  });

  it.each(["K", "7", "Alt+Ctrl+K", "Ctrl+Ctrl+K", "Ctrl+", "Ctrl+k", "Ctrl+Space", "F25", "F0", "Control+K", "", 7, null])(
    "refuses %j",
    (text) => {
      expect(isChordText(text)).toBe(false);
    },
  );
});
