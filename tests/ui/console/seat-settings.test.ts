import { afterEach, describe, expect, it } from "vitest";
import { defaultSeatSettings, defaultVoice, loadSeatSettings } from "../../../ui/console/seat-settings";

describe("settings kept per seat", () => {
  afterEach(() => {
    delete (globalThis as { localStorage?: unknown }).localStorage;
  });
  // One computer's storage: what each key holds.
  const stored = (entries: Record<string, string>) => {
    (globalThis as { localStorage?: unknown }).localStorage = { getItem: (key: string) => entries[key] ?? null };
  };

  it("reads each seat's own record, by its name", () => {
    stored({ "talvane.seat.Riley": JSON.stringify({ mute: true, pan: ["Right", "Both", "Left"] }) });
    expect(loadSeatSettings(1)).toMatchObject({ mute: true, pan: ["Right", "Both", "Left"] });
    expect(loadSeatSettings(0)).toEqual(defaultSeatSettings());
  });

  it.each<[string, object, object]>([
    ["a full record", { threshold: -30, pushToTalk: true, noiseSuppression: false, cap: 300, stopAtCap: true }, {}],
    ["a cap past five minutes", { cap: 301 }, { cap: 60 }],
    ["a cap of a few seconds", { cap: 4 }, { cap: 4 }],
    ["a threshold out of range", { threshold: -5 }, { threshold: -45 }],
    ["a threshold that is no whole number", { threshold: -30.5 }, { threshold: -45 }],
    ["flags of other types", { pushToTalk: "yes", stopAtCap: 1 }, { pushToTalk: false, stopAtCap: false }],
    ["a squad key left to the game", { squadKey: "Ctrl+Shift+V", squadPass: true }, {}],
    ["a squad key of no recorded form", { squadKey: "V", squadPass: "yes" }, { squadKey: null, squadPass: false }],
  ])("voice settings: %s", (_, voice, expected) => {
    stored({ "talvane.seat.Sam": JSON.stringify({ voice }) });
    expect(loadSeatSettings(0).voice).toEqual({ ...defaultVoice, ...voice, ...expected });
  });

  it.each<[string, unknown, Partial<ReturnType<typeof defaultSeatSettings>>]>([
    [
      "levels and mutes keep only channels and seat names with allowed values",
      { levels: { 0: 40, Riley: 101, Nobody: 50, 2: "7" }, disabled: { 1: true, Casey: "no", Alex: true } },
      { levels: { 0: 40 }, disabled: { 1: true, Alex: true } },
    ],
    ["a pan of other words", { pan: ["Right", "Up", "Left"] }, { pan: ["Both", "Both", "Both"] }],
    ["no priority", { priority: null }, { priority: null }],
    ["a priority that is no channel", { priority: 3 }, { priority: 1 }],
  ])("%s", (_, record, expected) => {
    stored({ "talvane.seat.Sam": JSON.stringify(record) });
    expect(loadSeatSettings(0)).toEqual({ ...defaultSeatSettings(), ...expected });
  });

  it.each(["not json", "[1,2]", "null"])("%s reads as the defaults", (text) => {
    stored({ "talvane.seat.Sam": text });
    expect(loadSeatSettings(0)).toEqual(defaultSeatSettings());
  });
});
