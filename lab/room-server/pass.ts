import { createHmac, timingSafeEqual } from "node:crypto";

// What a verified room pass allows one participant to do in one room.
export interface RoomPass {
  identity: string;
  name: string;
  room: string;
  canPublish: boolean;
  canSubscribe: boolean;
  canUpdateOwnMetadata: boolean;
}

// The reason is shown to the client; it never contains the pass itself.
export class PassRefused extends Error {}

const segment = /^[A-Za-z0-9_-]+$/;

function decodeJson(part: string, what: string): Record<string, unknown> {
  try {
    const value: unknown = JSON.parse(Buffer.from(part, "base64url").toString("utf8"));
    if (value && typeof value === "object" && !Array.isArray(value)) return value as Record<string, unknown>;
  } catch {
    // falls through to the refusal below
  }
  throw new PassRefused(`room pass ${what} is not valid JSON`);
}

// Grants the server accepts without the claim follow the room server's own defaults:
// publishing and subscribing are allowed, updating one's own metadata is not.
function flag(grant: Record<string, unknown>, name: string, fallback: boolean): boolean {
  const value = grant[name];
  if (value === undefined) return fallback;
  if (typeof value !== "boolean") throw new PassRefused(`room pass grant ${name} is not a boolean`);
  return value;
}

export function checkPass(token: string, key: string, secret: string, nowMs = Date.now()): RoomPass {
  const parts = token.split(".");
  if (parts.length !== 3 || !parts.every((part) => segment.test(part))) throw new PassRefused("room pass is malformed");
  const [head, body, signature] = parts;
  const header = decodeJson(head, "header");
  if (header.alg !== "HS256") throw new PassRefused("room pass is not signed with HS256");

  const expected = createHmac("sha256", secret).update(`${head}.${body}`).digest();
  const given = Buffer.from(signature, "base64url");
  if (given.length !== expected.length || !timingSafeEqual(given, expected)) {
    throw new PassRefused("room pass signature is invalid");
  }

  const claims = decodeJson(body, "claims");
  if (claims.iss !== key) throw new PassRefused("room pass was issued for another API key");
  const now = Math.floor(nowMs / 1000);
  if (typeof claims.exp !== "number" || claims.exp <= now) throw new PassRefused("room pass has expired");
  if (claims.nbf !== undefined && (typeof claims.nbf !== "number" || claims.nbf > now)) {
    throw new PassRefused("room pass is not valid yet");
  }
  if (typeof claims.sub !== "string" || claims.sub === "") throw new PassRefused("room pass has no identity");
  const grant = claims.video;
  if (!grant || typeof grant !== "object" || Array.isArray(grant)) throw new PassRefused("room pass has no room grant");
  const video = grant as Record<string, unknown>;
  if (video.roomJoin !== true) throw new PassRefused("room pass does not allow joining a room");
  if (typeof video.room !== "string" || video.room === "") throw new PassRefused("room pass names no room");

  return {
    identity: claims.sub,
    name: typeof claims.name === "string" ? claims.name : "",
    room: video.room,
    canPublish: flag(video, "canPublish", true),
    canSubscribe: flag(video, "canSubscribe", true),
    canUpdateOwnMetadata: flag(video, "canUpdateOwnMetadata", false),
  };
}
