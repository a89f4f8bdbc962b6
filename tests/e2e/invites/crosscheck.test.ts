// Passes from the real C++ signer, checked by LiveKit's own token verifier, read back by the
// document's invitation reader, and presented by livekit-client in Chromium to LiveKit's server.
import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { TokenVerifier } from "livekit-server-sdk";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { parseInvitation } from "../../../ui/rules/invitation";
import { seatGrants, seats } from "../../../ui/rules/seats";
import { buildDir } from "../../support/node/host-process";
import { launchLabBrowser, openRoomPage, startPageHost, toneWav, type PageHost } from "../../support/node/lab-browser.ts";
import { spawnRoomServer, type RoomServer } from "../../support/node/livekit-server.ts";
import { until } from "../../support/node/until.ts";

type Lab = typeof import("../../support/page/room-client.ts");
declare global {
  interface Window {
    Lab: Lab;
  }
}

const probe = join(buildDir(), "invites-probe");
const key = "APIcrossCheck_1";
const secret = "Zk3-tQ9v_long-enough-project-secret-0042";

// The secret goes in on stdin only, never in argv or the environment. `now` (seconds) and
// `random` (32 hex digits) stand in for the clock and the session id's random source.
function sign(apiKey: string, apiSecret: string, sources: { now: number; random: string } | object = {}): string[] {
  const run = spawnSync(probe, { input: JSON.stringify({ key: apiKey, secret: apiSecret, ...sources }), encoding: "utf8" });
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
    expect(entries).toHaveLength(seats.length);
    for (const seat of seats) {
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
    expect(message).toBe("The API secret is too short: it must be at least 32 characters long.");
  });
});

describe("room passes of the C++ signer at LiveKit's server", () => {
  let rooms: RoomServer;
  let host: PageHost;
  let browser: Browser;
  let entries: string[] = [];
  let session = "";
  const passOf = (seat: number, slot: number) => entries[seat].split("~")[slot];
  const events = (page: Page) => page.evaluate(() => window.Lab.events);

  beforeAll(async () => {
    rooms = await spawnRoomServer({ key, secret });
    host = await startPageHost();
    browser = await launchLabBrowser(toneWav());
    entries = sign(key, secret);
    session = (payload(entries[0]).video.room as string).split("-")[0];
  });

  afterAll(async () => {
    await browser?.close();
    await host?.close();
    await rooms?.stop("SIGKILL");
  });

  async function join(page: Page, pass: string): Promise<void> {
    await page.evaluate(([u, t]) => window.Lab.join(u, t), [rooms.url, pass]);
  }

  async function joined(pass: string): Promise<Page> {
    const page = await openRoomPage(browser, host);
    await join(page, pass);
    return page;
  }

  it("admits every pass as its seat, in its room, with its grants", async () => {
    for (const seat of seats) {
      const grants = seatGrants(seat);
      const slots = [0, 1, 2].filter((slot) => grants[slot]);
      const pages = await Promise.all(slots.map((slot) => joined(passOf(seat, slot))));
      const admitted = await Promise.all(pages.map((page) => page.evaluate(() => window.Lab.self())));
      expect(admitted).toEqual(
        slots.map((slot) => ({
          identity: `seat${seat}`,
          room: `${session}-${grants[slot]!.room}`,
          publish: grants[slot]!.publish,
          publishData: false,
          subscribe: true,
        })),
      );
      for (const page of pages) await page.context().close();
    }
  });

  it("refuses a listen-only seat's publication, even from a client that ignores its permissions", async () => {
    const listener = await joined(passOf(1, 2));
    const member = await joined(passOf(5, 2));
    await member.evaluate(() => window.Lab.forgePublish());
    const refusal = new RegExp(`no permission to publish track\\s+\\{"room": "${session}-all".*"participant": "seat5"`);
    expect(
      await until(
        () => rooms.output(),
        (output) => refusal.test(output),
        30000,
      ),
    ).toMatch(refusal);
    // A seat that may speak there is heard; the member never is.
    const leader = await joined(passOf(0, 2));
    await leader.evaluate(() => window.Lab.publish());
    expect(
      await until(
        () => events(listener),
        (e) => e.includes("subscribed seat0"),
        30000,
      ),
    ).toContain("subscribed seat0");
    expect(await events(listener)).not.toContain("subscribed seat5");
    expect(await events(leader)).not.toContain("subscribed seat5");
    for (const page of [listener, member, leader]) await page.context().close();
  });

  const now = () => Math.floor(Date.now() / 1000);
  const random = "00112233445566778899aabbccddeeff";
  it.each([
    ["signed under another secret", () => sign(key, `${secret}-other`), /signature is invalid/],
    ["signed under another key", () => sign("APIotherKey_2", secret), /invalid API key/],
    ["that has expired", () => sign(key, secret, { now: now() - 7300, random }), /token is expired/],
  ])("refuses a pass %s, with the server's reason", async (_case, signed, reason) => {
    const page = await openRoomPage(browser, host);
    const pass = signed()[0].split("~")[0];
    await expect(join(page, pass)).rejects.toThrow(reason);
    await page.context().close();
  });

  it("shows the name a seat sets after joining to the others in its room", async () => {
    const sam = await joined(passOf(0, 0));
    const alex = await joined(passOf(2, 0));
    await sam.evaluate(() => window.Lab.setName("Sam"));
    expect(
      await until(
        () => alex.evaluate(() => window.Lab.remote()),
        (r) => r.some((p) => p.name === "Sam"),
        30000,
      ),
    ).toEqual([{ identity: "seat0", name: "Sam" }]);
    expect(await events(alex)).toContain("name seat0 Sam");
    for (const page of [sam, alex]) await page.context().close();
  });
});
