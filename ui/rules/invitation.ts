// The one-line invitation code a host sends each teammate: "TV1", the server origin and the
// seat's three room passes, joined by "~". Signatures are the server's business; the reader checks
// the code's shape and the passes' claims against the seat rules so a bad code fails before any
// connection. A signature's length is the reader's business too: a code cut short when it was
// copied loses the end of its last one, which the server would otherwise blame on the host.

import type { Access } from "./types";
import { peerId, seatGrants } from "./seats";

export const addressMessage = "Use a secure LiveKit address such as wss://your-project.livekit.cloud.";

export const invitationMessages = {
  incomplete: "Paste the complete Talvane invitation.",
  address: addressMessage,
  invalid: "Invalid invitation. Ask the host for a fresh copy.",
  truncated: "This invitation code is incomplete. Copy it again.",
  seat: "Invalid player seat.",
  session: "Invalid session.",
  mismatch: "These room passes do not match.",
  expired: "Invitation expired. Ask the host for a new session.",
} as const;

const codeVersion = "TV1";
const maxCodeLength = 5000;
const addressPattern = /^wss:\/\/[a-z0-9.-]+\.[a-z]{2,}(:[0-9]{1,5})?$/i;
// A server on this computer needs no certificate: plain ws is taken for loopback only.
const loopbackPattern = /^wss?:\/\/(localhost|127(\.[0-9]{1,3}){3}|\[::1\])(:[0-9]{1,5})?$/i;
const segmentPattern = /^[A-Za-z0-9_-]+$/;
const sessionPattern = /^[0-9a-f]{32}$/;
// A 32-byte HMAC-SHA-256 in base64url without padding.
const signatureLength = 43;

export function serverOrigin(text: string): string {
  let address = text.trim();
  if (address.endsWith("/")) address = address.slice(0, -1);
  if (!addressPattern.test(address) && !loopbackPattern.test(address)) throw new Error(addressMessage);
  // The parser lower-cases the host, drops the default port and rejects ports past 65535.
  const url = new URL(address);
  return `${url.protocol}//${url.host}`;
}

// The server runs on this computer; like the lab's, it is reached without ICE servers.
export const isLoopbackOrigin = (origin: string): boolean => loopbackPattern.test(origin);

// A seat's code from the server origin and the seat entry the host signed (its three passes, "~"-joined).
export function invitationCode(origin: string, seatEntry: string): string {
  return `${codeVersion}~${origin}~${seatEntry}`;
}

type Claims = Record<string, unknown>;

const ownObject = (value: unknown): Claims =>
  typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Claims) : {};

const claim = (claims: Claims, name: string): unknown => (Object.hasOwn(claims, name) ? claims[name] : undefined);

const utf8 = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });

function base64urlText(segment: string): string {
  if (segment.length % 4 === 1) throw new Error(invitationMessages.invalid);
  const base64 = segment.replace(/-/g, "+").replace(/_/g, "/");
  const binary = atob(base64 + "=".repeat((4 - (base64.length % 4)) % 4));
  return utf8.decode(Uint8Array.from(binary, (c) => c.charCodeAt(0)));
}

// An empty field is an empty slot; anything else must be a compact JWT whose payload is JSON.
function decodePass(field: string): Claims | null {
  if (field === "") return null;
  const segments = field.split(".");
  if (segments.length !== 3 || !segments.every((s) => segmentPattern.test(s))) {
    throw new Error(invitationMessages.invalid);
  }
  if (segments[2].length !== signatureLength) throw new Error(invitationMessages.truncated);
  let payload: unknown;
  try {
    payload = JSON.parse(base64urlText(segments[1]));
  } catch {
    throw new Error(invitationMessages.invalid);
  }
  return ownObject(payload);
}

export function parseInvitation(text: string, now: number = Date.now()): Access {
  const fields = text.trim().split("~");
  if (text.length > maxCodeLength || fields[0] !== codeVersion || fields.length !== 5) {
    throw new Error(invitationMessages.incomplete);
  }
  const url = serverOrigin(fields[1]);
  const tokens: [string, string, string] = [fields[2], fields[3], fields[4]];
  const passes = tokens.map(decodePass);

  const first = passes[0];
  if (!first) throw new Error(invitationMessages.seat);
  const identity = claim(first, "sub");
  const seat = typeof identity === "string" ? peerId(identity, true) : -1;
  if (seat < 0) throw new Error(invitationMessages.seat);

  const firstRoom = claim(ownObject(claim(first, "video")), "room");
  const session = typeof firstRoom === "string" ? firstRoom.split("-")[0] : "";
  if (!sessionPattern.test(session)) throw new Error(invitationMessages.session);

  const issuer = claim(first, "iss");
  const grants = seatGrants(seat);
  let expires = Infinity;
  for (let slot = 0; slot < 3; slot++) {
    const grant = grants[slot];
    const pass = passes[slot];
    if (!grant && !pass) continue;
    const video = ownObject(pass && claim(pass, "video"));
    const publish = claim(video, "canPublish");
    const matches =
      grant !== null &&
      pass !== null &&
      claim(pass, "sub") === identity &&
      claim(pass, "iss") === issuer &&
      claim(video, "room") === `${session}-${grant.room}` &&
      typeof publish === "boolean" &&
      publish === grant.publish &&
      claim(video, "roomJoin") === true;
    if (!matches) throw new Error(invitationMessages.mismatch);
    const expiry = claim(pass, "exp");
    if (typeof expiry !== "number" || !Number.isFinite(expiry) || expiry * 1000 <= now) {
      throw new Error(invitationMessages.expired);
    }
    expires = Math.min(expires, expiry * 1000);
  }
  return { id: seat, url, tokens, expires };
}
