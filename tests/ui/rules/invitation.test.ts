import { describe, expect, it } from "vitest";
import {
  addressMessage,
  invitationCode,
  invitationMessages as m,
  isLoopbackOrigin,
  parseInvitation,
  serverOrigin,
} from "../../../ui/rules/invitation";
import { seatGrants } from "../../../ui/rules/seats";

const session = "0123456789abcdef0123456789abcdef";
const now = 1_800_000_000_000;
const exp = now / 1000 + 3600;

const b64 = (text: string) => Buffer.from(text).toString("base64url");
const header = b64(JSON.stringify({ typ: "JWT", alg: "HS256" }));
// A signature of HMAC-SHA-256's length; the reader looks at nothing else of it.
const signature = "c2ln".repeat(10) + "c2l";
const jwt = (payload: unknown) => `${header}.${b64(JSON.stringify(payload))}.${signature}`;

type Claims = Record<string, unknown>;

// The claims a host would sign for one seat's slot.
function claims(seat: number, slot: number): Claims {
  const grant = seatGrants(seat)[slot]!;
  return {
    exp,
    iss: "APIkey1",
    nbf: exp - 7210,
    sub: `seat${seat}`,
    video: { canPublish: grant.publish, room: `${session}-${grant.room}`, roomJoin: true },
  };
}

// A seat's code; `edit` changes one slot's claims or replaces its whole field.
function code(seat: number, edit: Record<number, (c: Claims) => Claims | string> = {}): string {
  const fields = [0, 1, 2].map((slot) => {
    const own = seatGrants(seat)[slot] ? jwt(claims(seat, slot)) : "";
    if (!edit[slot]) return own;
    const changed = edit[slot](own ? claims(seat, slot) : claims(0, slot));
    return typeof changed === "string" ? changed : jwt(changed);
  });
  return ["TV1", "wss://example.livekit.cloud", ...fields].join("~");
}

const video = (c: Claims) => c.video as Claims;
const withVideo = (c: Claims, changes: Claims) => ({ ...c, video: { ...video(c), ...changes } });

describe("invitationCode", () => {
  it("writes the version, the origin and the seat entry, and the reader takes it back", () => {
    const entry = [0, 1, 2].map((slot) => (seatGrants(3)[slot] ? jwt(claims(3, slot)) : "")).join("~");
    const written = invitationCode("wss://example.livekit.cloud", entry);
    expect(written).toBe(code(3));
    expect(parseInvitation(written, now)).toMatchObject({ id: 3, url: "wss://example.livekit.cloud" });
  });
});

describe("serverOrigin", () => {
  it.each([
    ["wss://Example.LiveKit.Cloud:443/", "wss://example.livekit.cloud"],
    ["  wss://example.livekit.cloud \n", "wss://example.livekit.cloud"],
    ["wss://lab.example.io:7880", "wss://lab.example.io:7880"],
    ["WSS://my-project.livekit.cloud", "wss://my-project.livekit.cloud"],
    // a server on this computer, plain or secure
    ["ws://127.0.0.1:17880", "ws://127.0.0.1:17880"],
    ["ws://LocalHost:7880/", "ws://localhost:7880"],
    ["ws://[::1]:7880", "ws://[::1]:7880"],
    ["ws://127.0.0.1:80", "ws://127.0.0.1"],
    ["wss://localhost", "wss://localhost"],
  ])("%j gives %j", (address, origin) => {
    expect(serverOrigin(address)).toBe(origin);
  });

  it.each([
    "ws://example.livekit.cloud",
    "ws://10.0.0.2:7880",
    "ws://localhost.example.com",
    "ws://127.0.0.1.example.com",
    "ws://[::2]:7880",
    "https://example.livekit.cloud",
    "wss://example.livekit.cloud/rtc",
    "wss://example.livekit.cloud//",
    "wss://example.livekit.cloud?x=1",
    "wss://user@example.livekit.cloud",
    "wss://example.livekit.c",
    "wss://example.livekit.c0m",
    "wss://example.livekit.cloud:",
    "wss://example.livekit.cloud:123456",
    "wss://exämple.livekit.cloud",
    "",
  ])("refuses %j with the address message", (address) => {
    expect(() => serverOrigin(address)).toThrow(new Error(addressMessage));
  });

  it("leaves a five-digit port past 65535 to the URL parser", () => {
    let error: unknown;
    try {
      serverOrigin("wss://example.livekit.cloud:65536");
    } catch (e) {
      error = e;
    }
    expect(error).toBeInstanceOf(TypeError);
    expect((error as Error).message).not.toBe(addressMessage);
  });
});

describe("isLoopbackOrigin", () => {
  it.each([
    ["ws://127.0.0.1:17880", true],
    ["wss://localhost", true],
    ["ws://[::1]:7880", true],
    ["wss://example.livekit.cloud", false],
    ["wss://localhost.example.com", false],
  ])("%s: %s", (origin, loopback) => {
    expect(isLoopbackOrigin(origin)).toBe(loopback);
  });
});

describe("parseInvitation", () => {
  it("reads every seat's code into its access record", () => {
    for (let seat = 0; seat < 8; seat++) {
      const text = code(seat);
      expect(parseInvitation(text, now)).toEqual({
        id: seat,
        url: "wss://example.livekit.cloud",
        tokens: text.split("~").slice(2),
        expires: exp * 1000,
      });
    }
  });

  it("reads a code of a server on this computer", () => {
    expect(parseInvitation(code(2).replace("wss://example.livekit.cloud", "ws://127.0.0.1:17880"), now).url).toBe(
      "ws://127.0.0.1:17880",
    );
  });

  it("accepts blank lines around the code and reports the earliest expiry", () => {
    const text = code(1, { 1: (c) => ({ ...c, exp: exp - 60 }), 2: (c) => ({ ...c, exp: exp + 60 }) });
    const access = parseInvitation(`\n\n ${text} \n`, now);
    expect(access.expires).toBe((exp - 60) * 1000);
    expect(access.tokens).toEqual(text.split("~").slice(2));
  });

  const broken = jwt({}).replace(`.${signature}`, "");
  const cases: [string, string, string][] = [
    // shape of the code
    ["four fields", code(0).split("~").slice(0, 4).join("~"), m.incomplete],
    ["six fields", `${code(0)}~`, m.incomplete],
    ["lower-case magic", code(0).replace(/^TV1/, "tv1"), m.incomplete],
    ["5001 characters even if trimming would shorten it", code(0) + " ".repeat(5001 - code(0).length), m.incomplete],
    ["plain ws address of another computer", code(0).replace("wss://", "ws://"), addressMessage],
    ["address with a path", code(0).replace(".cloud", ".cloud/rtc"), addressMessage],
    // decoding comes before any claim
    ["two segments", code(0, { 2: () => broken }), m.invalid],
    ["an empty segment", code(0, { 2: () => `${header}..${signature}` }), m.invalid],
    ["a padded segment", code(0, { 2: () => `${header}.${b64("{}")}==.${signature}` }), m.invalid],
    ["a segment of length 4n+1", code(0, { 2: () => `${header}.${b64("{} ")}A.${signature}` }), m.invalid],
    ["a payload that is not JSON", code(0, { 2: () => `${header}.${b64("{nope")}.${signature}` }), m.invalid],
    [
      "a payload that is not UTF-8",
      code(0, { 2: () => `${header}.${Buffer.from([0x22, 0xff, 0x22]).toString("base64url")}.${signature}` }),
      m.invalid,
    ],
    // a code cut short by a copy, or a signature of another length
    ...[1, 2, 5].map((cut): [string, string, string] => [`the last ${cut} characters cut`, code(0).slice(0, -cut), m.truncated]),
    ["a signature one character long", code(4, { 0: (c) => jwt(c).replace(signature, "c") }), m.truncated],
    ["a longer signature", code(4, { 2: (c) => `${jwt(c)}AA` }), m.truncated],
    ["a damaged slot 2 and a bad seat", code(0, { 0: (c) => ({ ...c, sub: "seat8" }), 2: () => broken }), m.invalid],
    // seat and session
    ["slot 0 empty", code(0, { 0: () => "" }), m.seat],
    ["seat8", code(0, { 0: (c) => ({ ...c, sub: "seat8" }) }), m.seat],
    ["seat01", code(0, { 0: (c) => ({ ...c, sub: "seat01" }) }), m.seat],
    ["a payload that is no object", code(0, { 0: () => jwt([1, 2]) }), m.seat],
    ["an upper-case session id", code(0, { 0: (c) => withVideo(c, { room: `${session.toUpperCase()}-a` }) }), m.session],
    ["a short session id", code(0, { 0: (c) => withVideo(c, { room: `${session.slice(1)}-a` }) }), m.session],
    ["a room that is no text", code(0, { 0: (c) => withVideo(c, { room: 7 }) }), m.session],
    // slots against the seat's grants
    ["seat 3 with a radio pass", code(3, { 1: (c) => ({ ...c, sub: "seat3" }) }), m.mismatch],
    ["seat 0 without a radio pass", code(0, { 1: () => "" }), m.mismatch],
    [
      "seat 5 slot 2 without canPublish",
      code(5, { 2: (c) => ({ ...c, video: { room: `${session}-all`, roomJoin: true } }) }),
      m.mismatch,
    ],
    ["seat 5 allowed to publish to all", code(5, { 2: (c) => withVideo(c, { canPublish: true }) }), m.mismatch],
    ["canPublish as text", code(0, { 2: (c) => withVideo(c, { canPublish: "true" }) }), m.mismatch],
    ["another identity", code(0, { 2: (c) => ({ ...c, sub: "seat1" }) }), m.mismatch],
    ["another issuer", code(0, { 1: (c) => ({ ...c, iss: "other" }) }), m.mismatch],
    ["another session", code(0, { 2: (c) => withVideo(c, { room: `${"f".repeat(32)}-all` }) }), m.mismatch],
    ["the wrong squad room", code(6, { 0: (c) => withVideo(c, { room: `${session}-a` }) }), m.mismatch],
    ["no join right", code(0, { 1: (c) => withVideo(c, { roomJoin: "true" }) }), m.mismatch],
    ["slot 2 empty", code(2, { 2: () => "" }), m.mismatch],
    // expiry
    ["exp as a JSON string", code(0, { 1: (c) => ({ ...c, exp: String(exp) }) }), m.expired],
    ["exp missing", code(4, { 2: (c) => ({ ...c, exp: undefined }) }), m.expired],
    ["exp exactly now", code(0, { 2: (c) => ({ ...c, exp: now / 1000 }) }), m.expired],
    [
      "slot 0 expired before slot 2's wrong room",
      code(0, { 0: (c) => ({ ...c, exp: 1 }), 2: (c) => withVideo(c, { room: "x" }) }),
      m.expired,
    ],
    [
      "slot 0's wrong room before slot 2's expiry",
      code(0, { 0: (c) => withVideo(c, { room: `${session}-radio` }), 2: (c) => ({ ...c, exp: 1 }) }),
      m.mismatch,
    ],
  ];

  it.each(cases)("refuses %s", (_name, text, message) => {
    expect(() => parseInvitation(text, now)).toThrow(new Error(message));
  });

  it("accepts a pass until the moment it expires", () => {
    expect(parseInvitation(code(2), exp * 1000 - 1).expires).toBe(exp * 1000);
    expect(() => parseInvitation(code(2), exp * 1000)).toThrow(m.expired);
  });
});
