import { parseInvitation } from "../rules/invitation";
import { hostSeat, seats } from "../rules/seats";
import type { Access } from "../rules/types";

// An accepted invitation kept on this computer, by the user's choice, until it expires, with the
// display name last joined under and, when this console hosts the session, the eight codes it
// made. Only codes are kept: a project's key and secret never are.
export interface Remembered {
  code: string;
  name: string;
  access: Access;
  codes: string[] | null;
}

const storageKey = "talvane.session";
const NAME_LENGTH = 24;

// The session's codes as they were made: one text per seat, the host's the kept code itself.
function sessionCodes(value: unknown, code: string): string[] | null {
  if (!Array.isArray(value) || value.length !== seats.length || value[hostSeat] !== code) return null;
  return value.every((text) => typeof text === "string") ? (value as string[]) : null;
}

// A stored code is read again as any pasted code is; one that no longer reads (expired, damaged,
// not a code at all) is deleted rather than offered.
export function loadRemembered(now = Date.now()): Remembered | null {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(storageKey) ?? "null");
    if (value === null) return null;
    const { code, name, codes } = value as Record<string, unknown>;
    if (typeof code === "string") {
      const access = parseInvitation(code, now);
      return {
        code,
        name: typeof name === "string" ? Array.from(name.trim()).slice(0, NAME_LENGTH).join("") : "",
        access,
        codes: sessionCodes(codes, code),
      };
    }
  } catch {
    // deleted below
  }
  forgetRemembered();
  return null;
}

export function saveRemembered({ code, name, codes }: Remembered): void {
  try {
    localStorage.setItem(storageKey, JSON.stringify(codes ? { code, name, codes } : { code, name }));
  } catch {
    // storage unavailable: nothing is kept past this page
  }
}

export function forgetRemembered(): void {
  try {
    localStorage.removeItem(storageKey);
  } catch {
    // storage unavailable: nothing was kept
  }
}
