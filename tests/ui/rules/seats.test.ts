import { describe, expect, it } from "vitest";
import {
  hostSeat,
  isLeader,
  peerId,
  roomSeats,
  routeNames,
  seatGrants,
  seatNames,
  seats,
  squadLabel,
  talkRoutes,
  type TalkInput,
} from "../../../ui/rules/seats";

describe("seatGrants", () => {
  it.each([
    [
      0,
      [
        { room: "a", publish: true },
        { room: "radio", publish: true },
        { room: "all", publish: true },
      ],
    ],
    [
      1,
      [
        { room: "b", publish: true },
        { room: "radio", publish: true },
        { room: "all", publish: true },
      ],
    ],
    [4, [{ room: "a", publish: true }, null, { room: "all", publish: false }]],
    [5, [{ room: "b", publish: true }, null, { room: "all", publish: false }]],
  ])("seat %i", (seat, grants) => {
    expect(seatGrants(seat)).toEqual(grants);
  });

  it.each([8, -1, 2.5, Number.NaN, Number.POSITIVE_INFINITY])("rejects seat %s", (seat) => {
    expect(() => seatGrants(seat)).toThrow(new Error("Unknown seat"));
  });

  it("cannot be changed by a caller", () => {
    const grants = seatGrants(2) as unknown as { room: string }[];
    expect(() => {
      grants[0].room = "radio";
    }).toThrow(TypeError);
    expect(seatGrants(2)[0].room).toBe("a");
  });
});

describe("squadLabel", () => {
  it.each([
    [0, "Squad A \u00b7 Radio"],
    [1, "Squad B \u00b7 Radio"],
    [2, "Squad A \u00b7 Player 2"],
    [4, "Squad A \u00b7 Player 4"],
    [5, "Squad B \u00b7 Player 2"],
    [7, "Squad B \u00b7 Player 4"],
  ])("seat %i is %s", (seat, label) => {
    expect(squadLabel(seat)).toBe(label);
  });

  it("rejects an unknown seat", () => {
    expect(() => squadLabel(8)).toThrow("Unknown seat");
  });
});

describe("the roster", () => {
  it.each([
    ["a", [0, 2, 3, 4]],
    ["b", [1, 5, 6, 7]],
    ["radio", [0, 1]],
    ["all", [0, 1, 2, 3, 4, 5, 6, 7]],
  ] as const)("room %s holds seats %j", (room, members) => {
    expect(roomSeats(room)).toEqual(members);
  });

  it("has eight seats, of which the two radio operators lead, the host in Squad A's", () => {
    expect(seats).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
    expect(seats.filter(isLeader)).toEqual([0, 1]);
    expect(hostSeat).toBe(0);
  });
});

describe("talkRoutes", () => {
  const all = [...routeNames];
  const base: TalkInput = { speech: true, held: [], grants: all, muted: false, connected: true };

  it.each<[string, Partial<TalkInput>, string[]]>([
    ["voice activation when nothing is held", {}, ["a"]],
    ["nothing when muted", { muted: true }, []],
    ["nothing when not connected", { connected: false }, []],
    ["nothing without speech or keys", { speech: false }, []],
    ["absent held counts as empty", { held: undefined }, ["a"]],
    ["the radio key", { held: ["Mouse4"] }, ["radio"]],
    ["the all key", { held: ["Mouse5"], speech: false }, ["all"]],
    ["one key held by two inputs", { held: ["Mouse4", "Mouse4"] }, ["radio"]],
    ["two keys at once, not the squad route", { held: ["Mouse4", "Mouse5"] }, []],
    ["two keys at once with a repeat", { held: ["Mouse5", "Mouse4", "Mouse5"] }, []],
    ["a held key while muted", { held: ["Mouse4"], muted: true }, []],
    ["both", { held: ["both"] }, ["a", "radio"]],
    ["both without the radio grant", { held: ["both"], grants: ["a"] }, []],
    ["a key the seat may not use silences it", { held: ["Mouse5"], grants: ["a"] }, []],
    ["the radio key without the radio grant", { held: ["Mouse4"], grants: ["a", "all"] }, []],
    ["a shortcut text is no key name", { held: ["F6"] }, []],
    ["a prototype member is no key name", { held: ["toString"] }, []],
    ["key names are case-sensitive", { held: ["mouse4"] }, []],
    ["speech without the squad grant", { grants: ["radio", "all"] }, []],
  ])("%s", (_, change, routes) => {
    expect(talkRoutes({ ...base, ...change })).toEqual(routes);
  });

  it("gives a fresh list the caller may keep", () => {
    const first = talkRoutes({ ...base, held: ["both"] });
    first.push("all");
    expect(talkRoutes({ ...base, held: ["both"] })).toEqual(["a", "radio"]);
  });
});

describe("peerId", () => {
  it.each([
    ["seat0", 0],
    ["seat7", 7],
    ["seat8", -1],
    ["Seat1", -1],
    ["seat01", -1],
    ["seat1\n", -1],
    [" seat1", -1],
    ["Sam", -1],
    ["", -1],
  ])("invitation identity %j gives %i", (identity, seat) => {
    expect(peerId(identity, true)).toBe(seat);
  });

  it.each([
    ...seatNames.map((name, seat) => [name, seat] as [string, number]),
    ["sam", -1],
    ["seat0", -1],
    ["Sam ", -1],
    ["", -1],
  ])("local-lab identity %j gives %i", (identity, seat) => {
    expect(peerId(identity, false)).toBe(seat);
  });
});
