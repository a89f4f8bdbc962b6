import { createHmac } from "node:crypto";
import { AccessToken } from "livekit-server-sdk";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { checkPass, PassRefused } from "../../lab/room-server/pass.ts";
import { startRoomServer, type RoomServer } from "../../lab/room-server/server.ts";
import { upgradeStatus } from "../support/node/room-server.ts";

const KEY = "devkey";
const SECRET = "secret";
const NOW = 1_800_000_000_000;
const now = NOW / 1000;

const b64 = (value: unknown) => Buffer.from(typeof value === "string" ? value : JSON.stringify(value)).toString("base64url");

// A pass written by hand, so every claim can be bent.
function handPass(
  claims: Record<string, unknown> | string,
  { secret = SECRET, header = { alg: "HS256", typ: "JWT" } as unknown } = {},
): string {
  const body = `${b64(header)}.${b64(claims)}`;
  return `${body}.${createHmac("sha256", secret).update(body).digest("base64url")}`;
}

// The claims the host's signer writes for seat 5 in "all".
const hosted = {
  exp: now + 7200,
  iss: KEY,
  nbf: now - 10,
  sub: "seat5",
  video: {
    canPublish: false,
    canPublishData: false,
    canSubscribe: true,
    canUpdateOwnMetadata: true,
    room: "0123456789abcdef0123456789abcdef-all",
    roomJoin: true,
  },
};

describe("room pass check", () => {
  it("reads identity, room and grants of a hosted pass", () => {
    expect(checkPass(handPass(hosted), KEY, SECRET, NOW)).toEqual({
      identity: "seat5",
      name: "",
      room: "0123456789abcdef0123456789abcdef-all",
      canPublish: false,
      canSubscribe: true,
      canUpdateOwnMetadata: true,
    });
  });

  it("accepts a pass signed by the server SDK for a lab seat", async () => {
    const token = new AccessToken(KEY, SECRET, { identity: "Sam", name: "Sam" });
    token.addGrant({ room: "radio", roomJoin: true, canPublish: true, canUpdateOwnMetadata: true });
    expect(checkPass(await token.toJwt(), KEY, SECRET)).toMatchObject({ identity: "Sam", room: "radio", canPublish: true });
  });

  const video = hosted.video;
  const refused: [string, string, string][] = [
    ["wrong secret", handPass(hosted, { secret: "another secret" }), "signature is invalid"],
    ["signature cut short", handPass(hosted).slice(0, -3), "signature is invalid"],
    ["alg none", `${b64({ alg: "none" })}.${b64(hosted)}.`, "malformed"],
    ["alg HS512", handPass(hosted, { header: { alg: "HS512" } }), "not signed with HS256"],
    ["not three parts", "abc.def", "malformed"],
    ["signed claims that are not JSON", handPass("nope"), "not valid JSON"],
    ["other key", handPass({ ...hosted, iss: "otherkey" }), "another API key"],
    ["expired", handPass({ ...hosted, exp: now }), "expired"],
    ["no expiry", handPass({ ...hosted, exp: undefined }), "expired"],
    ["not yet valid", handPass({ ...hosted, nbf: now + 5 }), "not valid yet"],
    ["no identity", handPass({ ...hosted, sub: "" }), "no identity"],
    ["no grant", handPass({ ...hosted, video: undefined }), "no room grant"],
    ["join not granted", handPass({ ...hosted, video: { ...video, roomJoin: false } }), "does not allow joining"],
    ["no room", handPass({ ...hosted, video: { ...video, room: "" } }), "names no room"],
    ["grant of the wrong type", handPass({ ...hosted, video: { ...video, canPublish: "yes" } }), "canPublish is not a boolean"],
  ];
  it.each(refused)("refuses a pass with %s", (_case, token, reason) => {
    let error: unknown;
    try {
      checkPass(token, KEY, SECRET, NOW);
    } catch (caught) {
      error = caught;
    }
    expect(error).toBeInstanceOf(PassRefused);
    expect((error as Error).message).toContain(reason);
    expect((error as Error).message).not.toContain(token);
  });
});

describe("room server admission over HTTP", () => {
  let server: RoomServer;
  const lines: string[] = [];
  beforeAll(async () => {
    server = await startRoomServer({ port: 0, key: KEY, secret: SECRET, log: (line) => lines.push(line) });
  });
  afterAll(() => server.close());

  const upgrade = (path: string) => upgradeStatus(`ws://127.0.0.1:${server.port}${path}`);

  it("answers the upgrade with 401 and explains why on the validate path", async () => {
    const bad = handPass({ ...hosted, exp: Math.floor(Date.now() / 1000) - 1 });
    expect(await upgrade(`/rtc?access_token=${bad}`)).toBe(401);
    const res = await fetch(`http://127.0.0.1:${server.port}/rtc/validate?access_token=${bad}`);
    expect(res.status).toBe(401);
    expect(res.headers.get("access-control-allow-origin")).toBe("*");
    expect(await res.text()).toBe("room pass has expired");
    expect(lines.join("\n")).not.toContain(bad);
    expect(lines.join("\n")).not.toContain(SECRET);
  });

  it("sends the client from the single-connection path to the other one", async () => {
    const good = handPass({ ...hosted, exp: Math.floor(Date.now() / 1000) + 60, nbf: undefined });
    expect(await upgrade(`/rtc/v1?access_token=${good}`)).toBe(404);
    expect((await fetch(`http://127.0.0.1:${server.port}/rtc/v1/validate?access_token=${good}`)).status).toBe(404);
    expect((await fetch(`http://127.0.0.1:${server.port}/rtc/validate?access_token=${good}`)).status).toBe(200);
    expect(await upgrade(`/rtc?access_token=${good}`)).toBe(101);
  });

  it("takes the pass from an Authorization bearer header as well", async () => {
    const good = handPass({ ...hosted, exp: Math.floor(Date.now() / 1000) + 60, nbf: undefined });
    const bearer = (token: string) => ({ headers: { Authorization: `Bearer ${token}` } });
    expect(await upgradeStatus(`ws://127.0.0.1:${server.port}/rtc`, bearer(good))).toBe(101);
    expect(await upgradeStatus(`ws://127.0.0.1:${server.port}/rtc`, bearer(handPass(hosted, { secret: "another secret" })))).toBe(
      401,
    );
    const validate = await fetch(`http://127.0.0.1:${server.port}/rtc/validate`, bearer(good));
    expect(validate.status).toBe(200);
  });

  it("refuses an upgrade without a pass", async () => {
    expect(await upgrade("/rtc")).toBe(401);
  });
});
