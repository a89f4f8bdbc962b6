// The Windows signer (CNG, in invites-probe.exe under wine) against the Linux one (OpenSSL) and
// LiveKit's own token verifier.
import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { TokenVerifier } from "livekit-server-sdk";
import { describe, expect, it } from "vitest";
import { buildDir } from "../../../support/node/host-process";
import { runUnderWine, windowsProgram } from "../../../support/node/wine";

const key = "APIwindowsCheck_2";
const secret = "wine-and-cng-sign-the-same-passes-0042";
// The bytes the session id is drawn from, and the clock, the same for both builds.
const fixed = { random: "00112233445566778899aabbccddeeff", now: 1_900_000_000 };

function linux(input: object): string[] {
  const run = spawnSync(join(buildDir(), "invites-probe"), { input: JSON.stringify(input), encoding: "utf8" });
  if (run.status !== 0) throw new Error(`linux probe: ${run.stderr || run.error}`);
  return JSON.parse(run.stdout) as string[];
}

function windows(input: object): { entries?: string[]; failure: string; status: number | null } {
  const run = runUnderWine(windowsProgram("invites-probe.exe"), { input: JSON.stringify(input) });
  return {
    entries: run.status === 0 ? (JSON.parse(run.stdout) as string[]) : undefined,
    failure: run.stderr.trim(),
    status: run.status,
  };
}

describe("the Windows signer", () => {
  it("signs byte for byte what the Linux signer signs for the same session id and clock", () => {
    const made = windows({ key, secret: ` ${secret}\r\n`, ...fixed });
    expect(made.failure).toBe("");
    expect(made.entries).toEqual(linux({ key, secret, ...fixed }));
    expect(made.entries).toHaveLength(8);
  });

  it("signs passes from the system's own random source and clock that LiveKit's verifier accepts", async () => {
    const before = Math.floor(Date.now() / 1000);
    const made = windows({ key, secret });
    const after = Math.floor(Date.now() / 1000);
    expect(made.failure).toBe("");
    const passes = made.entries!.flatMap((entry) => entry.split("~")).filter((pass) => pass !== "");
    expect(passes).toHaveLength(18);
    const verifier = new TokenVerifier(key, secret);
    const rooms = new Set<string>();
    for (const pass of passes) {
      const claims = await verifier.verify(pass);
      expect(claims.iss).toBe(key);
      expect(claims.nbf!).toBeGreaterThanOrEqual(before - 10);
      expect(claims.nbf!).toBeLessThanOrEqual(after - 10);
      rooms.add(claims.video!.room!.split("-")[0]);
    }
    expect([...rooms]).toHaveLength(1);
    expect([...rooms][0]).toMatch(/^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$/);
    await expect(new TokenVerifier(key, `${secret}x`).verify(passes[0])).rejects.toThrow();
  });

  it("fails with the signer's own text", () => {
    const made = windows({ key, secret: "too-short-secret" });
    expect(made.status).toBe(1);
    expect(made.failure).toBe("The API secret is too short: it must be at least 32 characters long.");
  });
});
