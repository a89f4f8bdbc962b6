// Mutated and random codes: the reader must answer with a sound access record or one of its own
// messages, never anything else (the URL parser's error only for a port past 65535).
import { describe, expect, it } from "vitest";
import { invitationMessages, parseInvitation } from "../../../ui/rules/invitation";
import { seatGrants } from "../../../ui/rules/seats";

const now = 1_800_000_000_000;
const session = "89abcdef0123456789abcdef01234567";
const messages = new Set<string>(Object.values(invitationMessages));

// Seeded, so a failure names a case that can be replayed.
function random(seed: number) {
  let s = seed >>> 0;
  const next = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n: number) => Math.floor(next() * n);
  const pick = <T>(items: readonly T[]): T => items[int(items.length)];
  return { next, int, pick };
}
type Random = ReturnType<typeof random>;

const b64 = (text: string) => Buffer.from(text).toString("base64url");
const jwt = (payload: unknown) => `${b64('{"typ":"JWT","alg":"HS256"}')}.${b64(JSON.stringify(payload))}.${"s".repeat(43)}`;

function claims(seat: number, slot: number, exp: number): Record<string, unknown> {
  const grant = seatGrants(seat)[slot] ?? { room: "radio", publish: true };
  return {
    exp,
    iss: "key1",
    nbf: exp - 7210,
    sub: `seat${seat}`,
    video: { canPublish: grant.publish, room: `${session}-${grant.room}`, roomJoin: true },
  };
}

const oddValues: unknown[] = [null, true, false, 0, -1, 1e308, "", "seat0", "x", [], {}, [1], { room: "x" }, "1800003600", 2e9];
const alphabet = 'TV1~wss:/.-_:443AZaz09=+ \n\t{}"éw~~..';

function mutateClaims(r: Random, c: Record<string, unknown>): unknown {
  const video = { ...(c.video as Record<string, unknown>) };
  switch (r.int(6)) {
    case 0:
      return { ...c, [r.pick(["exp", "iss", "sub", "nbf"])]: r.pick(oddValues) };
    case 1:
      return { ...c, video: { ...video, [r.pick(["room", "canPublish", "roomJoin"])]: r.pick(oddValues) } };
    case 2: {
      const copy = { ...c };
      delete copy[r.pick(["exp", "iss", "sub", "video"])];
      return copy;
    }
    case 3:
      return { ...c, video: r.pick(oddValues) };
    case 4:
      return r.pick(oddValues);
    default:
      return { ...c, video: { ...video, room: `${session.slice(0, r.int(33))}-${r.pick(["a", "b", "radio", "all", ""])}` } };
  }
}

function mutateText(r: Random, text: string): string {
  const at = r.int(text.length + 1);
  switch (r.int(5)) {
    case 0:
      return text.slice(0, at) + r.pick([...alphabet]) + text.slice(at);
    case 1:
      return text.slice(0, at) + text.slice(at + 1 + r.int(8));
    case 2:
      return text.slice(0, at) + r.pick([...alphabet]) + text.slice(at + 1);
    case 3:
      return text.slice(0, at);
    default:
      return text + text.slice(at);
  }
}

function randomCode(r: Random): string {
  const seat = r.int(8);
  const exp = now / 1000 + r.pick([-100, 0, 1, 3600]);
  const fields = [0, 1, 2].map((slot) => {
    const present = seatGrants(seat)[slot] !== null;
    if (r.next() < 0.1) return present ? "" : jwt(claims(seat, slot, exp));
    if (!present) return "";
    return jwt(r.next() < 0.3 ? mutateClaims(r, claims(seat, slot, exp)) : claims(seat, slot, exp));
  });
  const origin = r.pick([
    "wss://a.livekit.cloud",
    "wss://A.B.IO:7880",
    "wss://x.io:65536",
    "wss://x.io:99999",
    "ws://x.io",
    "wss://x.i0",
    " wss://x.io/ ",
  ]);
  let text = ["TV1", origin, ...fields].join("~");
  const rounds = r.next() < 0.5 ? 0 : 1 + r.int(4);
  for (let i = 0; i < rounds; i++) text = mutateText(r, text);
  if (r.next() < 0.05) text = Array.from({ length: r.int(80) }, () => r.pick([...alphabet])).join("");
  return text;
}

function outcome(text: string): "accepted" | string {
  let access;
  try {
    access = parseInvitation(text, now);
  } catch (error) {
    expect(error).toBeInstanceOf(Error);
    const message = (error as Error).message;
    if (messages.has(message)) return message;
    // Only the URL parser may speak for itself, and only for a port it cannot hold.
    expect(error).toBeInstanceOf(TypeError);
    expect(text.trim().split("~")[1]).toMatch(/:(6553[6-9]|655[4-9]\d|65[6-9]\d\d|6[6-9]\d{3}|[7-9]\d{4})\/?\s*$/);
    return "url";
  }
  expect(Number.isInteger(access.id) && access.id >= 0 && access.id <= 7).toBe(true);
  expect(access.url).toMatch(/^wss:\/\/[a-z0-9.-]+\.[a-z]{2,}(:\d{1,5})?$/);
  expect(access.tokens).toEqual(text.trim().split("~").slice(2));
  expect(access.tokens.map((t) => t !== "")).toEqual(seatGrants(access.id).map((g) => g !== null));
  expect(Number.isFinite(access.expires) && access.expires > now).toBe(true);
  return "accepted";
}

describe("parseInvitation on mutated and random codes", () => {
  it("answers only with an access record or its own messages", () => {
    const seen = new Map<string, number>();
    for (let seed = 1; seed <= 4000; seed++) {
      const text = randomCode(random(seed));
      let result = "";
      expect(() => (result = outcome(text)), `seed ${seed}: ${JSON.stringify(text)}`).not.toThrow();
      seen.set(result, (seen.get(result) ?? 0) + 1);
    }
    // The generator reaches every answer, so the property says something about each of them.
    expect([...seen.keys()].sort()).toEqual(["accepted", "url", ...messages].sort());
  });
});
