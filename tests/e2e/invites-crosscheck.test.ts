// Passes from the real C++ signer, checked by LiveKit's own token verifier and read back by the
// document's invitation reader.
import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { TokenVerifier } from "livekit-server-sdk";
import { beforeAll, describe, expect, it } from "vitest";
import { parseInvitation } from "../../ui/rules/invitation";
import { seatGrants } from "../../ui/rules/seats";
import { buildDir } from "../support/node/host-process";

const probe = join(buildDir(), "invites-probe");
const key = "APIcrossCheck_1";
const secret = "Zk3-tQ9v_long-enough-project-secret-0042";

// The secret goes in on stdin only, never in argv or the environment.
function sign(apiKey: string, apiSecret: string): string[] {
  const run = spawnSync(probe, { input: JSON.stringify({ key: apiKey, secret: apiSecret }), encoding: "utf8" });
  if (run.error) throw new Error(`${probe} did not run (build the host first): ${run.error.message}`);
  if (run.status !== 0) throw new Error(run.stderr.trim());
  return JSON.parse(run.stdout) as string[];
}

const payload = (pass: string) => JSON.parse(Buffer.from(pass.split(".")[1], "base64url").toString());

describe("room passes of the C++ signer", () => {
  let before = 0;
  let after = 0;
  let entries: string[] = [];
  let session = "";
  beforeAll(() => {
    before = Math.floor(Date.now() / 1000);
    entries = sign(key, `\r\n ${secret}\t\n`);
    after = Math.floor(Date.now() / 1000);
    session = (payload(entries[0]).video.room as string).split("-")[0];
  });

  it("are accepted by livekit-server-sdk with the trimmed secret, with the seat's identity and grants", async () => {
    const verifier = new TokenVerifier(key, secret);
    for (let seat = 0; seat < 8; seat++) {
      const passes = entries[seat].split("~");
      const grants = seatGrants(seat);
      expect(passes.map((p) => p !== "")).toEqual(grants.map((g) => g !== null));
      for (let slot = 0; slot < 3; slot++) {
        const grant = grants[slot];
        if (!grant) continue;
        const claims = await verifier.verify(passes[slot]);
        expect(claims.sub).toBe(`seat${seat}`);
        expect(claims.iss).toBe(key);
        expect(claims.exp! - claims.nbf!).toBe(7210);
        expect(claims.nbf!).toBeGreaterThanOrEqual(before - 10);
        expect(claims.nbf!).toBeLessThanOrEqual(after - 10);
        expect(claims.video).toEqual({
          canPublish: grant.publish,
          canPublishData: false,
          canSubscribe: true,
          canUpdateOwnMetadata: true,
          room: `${session}-${grant.room}`,
          roomJoin: true,
        });
      }
    }
  });

  it("are refused by the verifier under another secret or issuer", async () => {
    const pass = entries[3].split("~")[0];
    await expect(new TokenVerifier(key, `${secret}x`).verify(pass)).rejects.toThrow();
    await expect(new TokenVerifier("otherKey", secret).verify(pass)).rejects.toThrow();
  });

  it("make codes that the invitation reader turns into each seat's access record", () => {
    const origin = "wss://crosscheck.livekit.cloud";
    const expires = payload(entries[0]).exp * 1000;
    entries.forEach((entry, seat) => {
      expect(parseInvitation(`TV1~${origin}~${entry}`)).toEqual({
        id: seat,
        url: origin,
        tokens: entry.split("~"),
        expires,
      });
    });
  });

  it("fails with the signer's own text", () => {
    const shortSecret = "too-short-secret";
    let message = "";
    try {
      sign(key, shortSecret);
    } catch (e) {
      message = (e as Error).message;
    }
    expect(message).toBe("Check the project API key and secret.");
  });
});
