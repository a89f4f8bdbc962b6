import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startRoomServer, type RoomServer } from "../../lab/room-server/server.ts";
import { LAB_KEY, LAB_SECRET, pass } from "../support/node/passes.ts";
import { launchLabBrowser, openRoomPage, startPageHost, toneWav, type PageHost } from "../support/node/lab-browser.ts";
import { spawnRoomServer } from "../support/node/room-server.ts";
import { until } from "../support/node/until.ts";

// Real livekit-client pages in Debian's Chromium against the lab room server.
type Lab = typeof import("../support/page/room-client.ts");
declare global {
  interface Window {
    Lab: Lab;
  }
}

let browser: Browser;
let host: PageHost;
let server: RoomServer;
let url: string;
const lines: string[] = [];
let roomCount = 0;
const freshRoom = () => `r${(roomCount += 1)}`;

beforeAll(async () => {
  server = await startRoomServer({ port: 0, key: LAB_KEY, secret: LAB_SECRET, log: (line) => lines.push(line) });
  url = `ws://127.0.0.1:${server.port}`;
  host = await startPageHost();
  browser = await launchLabBrowser(toneWav());
});

afterAll(async () => {
  await browser?.close();
  await host?.close();
  await server?.close();
});

async function joined(identity: string, room: string, grant = {}, at = url): Promise<Page> {
  const page = await openRoomPage(browser, host);
  const token = await pass(identity, room, grant);
  await page.evaluate(([u, t]) => window.Lab.join(u, t), [at, token]);
  return page;
}

const events = (page: Page) => page.evaluate(() => window.Lab.events);
const remote = (page: Page) => page.evaluate(() => window.Lab.remote());
const peaks = (page: Page) => page.evaluate(() => window.Lab.peaks());

// Highest peak seen from one sender over a while, since the tone comes in bursts.
async function loudest(page: Page, identity: string, ms = 3000): Promise<number> {
  let best = 0;
  const end = Date.now() + ms;
  while (Date.now() < end) {
    best = Math.max(best, (await peaks(page))[identity] ?? 0);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return best;
}

describe("room server with livekit-client in Chromium", () => {
  it("joins with the room's other participants in arrival order, and only that room's", async () => {
    const room = freshRoom();
    const sam = await joined("Sam", room);
    const alex = await joined("Alex", room);
    const jordan = await joined("Jordan", room);
    const riley = await joined("Riley", freshRoom());
    expect((await remote(jordan)).map((p) => p.identity)).toEqual(["Sam", "Alex"]);
    expect((await remote(alex)).map((p) => p.identity)).toEqual(["Sam", "Jordan"]);
    expect(
      await until(
        () => events(sam),
        (e) => e.length >= 2,
      ),
    ).toEqual(["connected Alex", "connected Jordan"]);
    expect(await remote(riley)).toEqual([]);
    for (const page of [sam, alex, jordan, riley]) await page.context().close();
  });

  it("forwards a published track to the others, audibly, and unsubscribes when the publisher leaves", async () => {
    const room = freshRoom();
    const sam = await joined("Sam", room);
    const alex = await joined("Alex", room);
    const casey = await joined("Casey", freshRoom());
    await sam.evaluate(() => window.Lab.publish());
    const jordan = await joined("Jordan", room);
    // A publication present before joining is subscribed as well as one made after.
    for (const listener of [alex, jordan]) {
      expect(
        await until(
          () => events(listener),
          (e) => e.includes("subscribed Sam"),
        ),
      ).toContain("subscribed Sam");
      expect(await loudest(listener, "Sam")).toBeGreaterThan(0.2);
    }
    expect(await events(casey)).not.toContain("subscribed Sam");
    await sam.context().close();
    const after = await until(
      () => events(alex),
      (e) => e.includes("disconnected Sam"),
    );
    expect(after).toEqual(expect.arrayContaining(["unsubscribed Sam", "disconnected Sam"]));
    expect(after.indexOf("unsubscribed Sam")).toBeLessThan(after.indexOf("disconnected Sam"));
    expect(await remote(alex)).toEqual([{ identity: "Jordan", name: "" }]);
    for (const page of [alex, jordan, casey]) await page.context().close();
  });

  it("lets a listener hear the next publisher once the one it heard has left", async () => {
    const room = freshRoom();
    const listener = await joined("Alex", room);
    const first = await joined("Sam", room);
    await first.evaluate(() => window.Lab.publish());
    expect(await loudest(listener, "Sam")).toBeGreaterThan(0.2);
    await first.context().close();
    await until(
      () => events(listener),
      (e) => e.includes("disconnected Sam"),
    );
    const second = await joined("Riley", room);
    await second.evaluate(() => window.Lab.publish());
    expect(await loudest(listener, "Riley")).toBeGreaterThan(0.2);
    for (const page of [listener, second]) await page.context().close();
  });

  it("refuses publishing on a listen-only pass, and never forwards a forged publication", async () => {
    const room = freshRoom();
    const listener = await joined("Sam", room);
    const seat5 = await joined("Taylor", room, { canPublish: false });
    await expect(seat5.evaluate(() => window.Lab.publish())).rejects.toThrow(/insufficient permissions/);
    const forger = await joined("Morgan", room, { canPublish: false });
    await forger.evaluate(() => window.Lab.forgePublish());
    await new Promise((resolve) => setTimeout(resolve, 2500));
    expect(await events(listener)).toEqual(["connected Taylor", "connected Morgan"]);
    expect(await listener.evaluate(() => window.Lab.inboundAudioPackets())).toBe(0);
    expect(lines.some((line) => line.includes("publish refused") && line.includes('"Morgan"'))).toBe(true);
    expect(server.registry.all().find((r) => r.name === room)?.members.size).toBe(3);
    for (const page of [listener, seat5, forger]) await page.context().close();
  });

  it("shows a name set after joining to the others, only with canUpdateOwnMetadata", async () => {
    const room = freshRoom();
    const sam = await joined("Sam", room);
    const alex = await joined("Alex", room);
    const quinn = await joined("Quinn", room, { canUpdateOwnMetadata: false });
    await alex.evaluate(() => window.Lab.setName("Blue Two"));
    expect(
      await until(
        () => remote(sam),
        (r) => r.some((p) => p.name === "Blue Two"),
      ),
    ).toEqual([
      { identity: "Alex", name: "Blue Two" },
      { identity: "Quinn", name: "" },
    ]);
    expect(await events(sam)).toContain("name Alex Blue Two");
    await expect(quinn.evaluate(() => window.Lab.setName("Intruder"))).rejects.toThrow(/does not allow/);
    expect((await remote(sam)).map((p) => p.name)).toEqual(["Blue Two", ""]);
    for (const page of [sam, alex, quinn]) await page.context().close();
  });

  it("replaces a participant that joins again with the same identity", async () => {
    const room = freshRoom();
    const sam = await joined("Sam", room);
    await sam.evaluate(() => window.Lab.publish());
    const alex = await joined("Alex", room);
    await until(
      () => events(alex),
      (e) => e.includes("subscribed Sam"),
    );
    const again = await joined("Sam", room);
    expect(
      await until(
        () => events(sam),
        (e) => e.includes("disconnected"),
      ),
    ).toContain("disconnected");
    expect(
      await until(
        () => events(alex),
        (e) => e.includes("unsubscribed Sam"),
      ),
    ).toContain("unsubscribed Sam");
    expect(await remote(alex)).toEqual([{ identity: "Sam", name: "" }]);
    expect(await remote(again)).toEqual([{ identity: "Alex", name: "" }]);
    expect(server.registry.all().find((r) => r.name === room)?.members.size).toBe(2);
    for (const page of [sam, alex, again]) await page.context().close();
  });

  it("refuses a bad pass with a message the client shows", async () => {
    const page = await openRoomPage(browser, host);
    const wrong = await pass("Sam", freshRoom(), {}, "not the lab secret");
    await expect(page.evaluate(([u, t]) => window.Lab.join(u, t), [url, wrong])).rejects.toThrow(
      /room pass signature is invalid/,
    );
    await page.context().close();
  });

  it("reports disconnected when the server stops mid-session", async () => {
    const own = await startRoomServer({ port: 0, key: LAB_KEY, secret: LAB_SECRET, log: () => undefined });
    const page = await joined("Sam", "a", {}, `ws://127.0.0.1:${own.port}`);
    await own.close();
    expect(
      await until(
        () => events(page),
        (e) => e.includes("disconnected"),
      ),
    ).toContain("disconnected");
    await page.context().close();
  });

  it("reports reconnecting when the server process dies mid-session", { timeout: 60000 }, async () => {
    const rooms = await spawnRoomServer();
    const page = await joined("Sam", "a", {}, rooms.url);
    await rooms.stop("SIGKILL");
    // The signal loss shows at once; the room as a whole reports reconnecting once the client
    // gives up resuming the signal connection alone (about 16 s here).
    expect(
      await until(
        () => events(page),
        (e) => e.length > 0,
        3000,
      ),
    ).toEqual(["signal reconnecting"]);
    expect(
      await until(
        () => events(page),
        (e) => e.includes("reconnecting"),
        40000,
      ),
    ).toContain("reconnecting");
    await page.context().close();
  });
});
