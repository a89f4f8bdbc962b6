import { afterEach, describe, expect, it } from "vitest";
import { loadSettings } from "../../../ui/console/settings";
import { ReleaseTail } from "../../../ui/voice/release-tail";

describe("stored talk settings", () => {
  afterEach(() => {
    delete (globalThis as { localStorage?: unknown }).localStorage;
  });
  const stored = (value: string | null) => {
    (globalThis as { localStorage?: unknown }).localStorage = { getItem: () => value };
  };

  it.each([
    [null, { releaseDelay: 0, onAirSound: false }],
    ['{"releaseDelay":300,"onAirSound":true}', { releaseDelay: 300, onAirSound: true }],
    ['{"releaseDelay":250,"onAirSound":true}', { releaseDelay: 0, onAirSound: true }],
    ['{"releaseDelay":"100","onAirSound":"yes"}', { releaseDelay: 0, onAirSound: false }],
    ['{"releaseDelay":500}', { releaseDelay: 500, onAirSound: false }],
    ["not json", { releaseDelay: 0, onAirSound: false }],
    ["[500]", { releaseDelay: 0, onAirSound: false }],
    ['{"passThrough":[false,true]}', { releaseDelay: 0, onAirSound: false, passThrough: [false, true] }],
    ['{"passThrough":[true]}', { releaseDelay: 0, onAirSound: false }],
    ['{"passThrough":[true,"yes"]}', { releaseDelay: 0, onAirSound: false }],
  ])("%s reads as %j", (value, settings) => {
    stored(value);
    expect(loadSettings()).toEqual({ passThrough: [false, false], ...settings });
  });

  it("storage that refuses access reads as the defaults", () => {
    (globalThis as { localStorage?: unknown }).localStorage = {
      getItem: () => {
        throw new Error("denied");
      },
    };
    expect(loadSettings()).toEqual({ releaseDelay: 0, onAirSound: false, passThrough: [false, false] });
  });
});

describe("release tail", () => {
  // Steps of [time in ms, wanted route, released]; the routes sent at each.
  it.each<[string, [number, -1 | 0 | 1 | 2, boolean][], number[]]>([
    [
      "a release holds the route for the tail",
      [
        [0, 1, false],
        [10, 0, true],
        [200, 0, true],
        [310, 0, true],
      ],
      [1, 1, 1, 0],
    ],
    [
      "a press inside the tail continues",
      [
        [0, 2, false],
        [10, -1, true],
        [100, 2, false],
        [150, -1, true],
        [400, -1, true],
      ],
      [2, 2, 2, 2, 2],
    ],
    [
      "another route inside the tail takes over at once",
      [
        [0, 1, false],
        [10, 0, true],
        [50, 2, false],
      ],
      [1, 1, 2],
    ],
    [
      "a cut (not a release) ends it at once",
      [
        [0, 1, false],
        [10, 0, true],
        [50, 0, false],
      ],
      [1, 1, 0],
    ],
    [
      "squad voice activation has no tail",
      [
        [0, 0, false],
        [10, -1, true],
      ],
      [0, -1],
    ],
  ])("%s", (_, steps, sent) => {
    const tail = new ReleaseTail();
    expect(steps.map(([now, wanted, released]) => tail.apply(wanted, released, 300, now).route)).toEqual(sent);
  });

  it("tells how long the tail has left", () => {
    const tail = new ReleaseTail();
    tail.apply(1, false, 300, 0);
    expect(tail.apply(0, true, 300, 100)).toEqual({ route: 1, wait: 300 });
    expect(tail.apply(0, true, 300, 250)).toEqual({ route: 1, wait: 150 });
    expect(tail.apply(0, true, 0, 260)).toEqual({ route: 0, wait: 0 });
  });
});
