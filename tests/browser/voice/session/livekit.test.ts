import { afterAll, beforeAll, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { launchChromium, MEDIA_FLAGS } from "../../../support/node/chromium";
import { spawnRoomServer, type RoomServer } from "../../../support/node/livekit-server.ts";
import { RoomServiceClient } from "livekit-server-sdk";
import { invitationPasses, LAB_KEY, LAB_SECRET, pass } from "../../../support/node/passes.ts";
import { serveRealClientPage } from "../../../support/node/pages";

// The session with the real room client against LiveKit's server: the adapter's joins,
// names, publications and subscriptions carry sound between two seats.
let browser: Browser;
let server: RoomServer;
let page: { origin: string; close(): Promise<void> };

beforeAll(async () => {
  server = await spawnRoomServer();
  page = await serveRealClientPage("window.__TALVANE__ = {}; window.__talvaneTestSource = true;");
  browser = await launchChromium(MEDIA_FLAGS);
});

afterAll(async () => {
  await browser?.close();
  await page?.close();
  await server?.stop("SIGKILL");
});

it("two seats hear each other through the real room client and see each other's names", async () => {
  const tab = await browser.newPage();
  await tab.goto(`${page.origin}/`);
  const url = server.url;
  const passes = {
    sam: [await pass("seat0", "s1-a"), await pass("seat0", "s1-radio"), await pass("seat0", "s1-all")],
    alex: [await pass("seat2", "s1-a"), "", await pass("seat2", "s1-all", { canPublish: false })],
  };
  const joined = await tab.evaluate(
    async ([url, passes]) => {
      const T = (window as any).T;
      T.make("sam", 0, T.access(0, passes.sam, url), "Sammy");
      T.make("alex", 2, T.access(2, passes.alex, url), "Alexandra");
      return [await T.join("sam"), await T.join("alex")];
    },
    [url, passes] as const,
  );
  // Alex's all-room pass is listen-only: a publish there would be refused and fail the join.
  expect(joined).toEqual([null, null]);
  await tab.evaluate(() => {
    const T = (window as any).T;
    // Sam talks on voice activation in the squad room; Alex only listens.
    T.probes.sam.session.configure(T.settings());
    T.probes.alex.session.configure(T.settings({ mute: true }));
  });
  await tab.waitForFunction(() => (window as any).T.lastState("alex").speakers[0].length > 0, null, { timeout: 15000 });
  const heard = await tab.evaluate(() => {
    const T = (window as any).T;
    return { alex: T.lastState("alex"), sam: T.lastState("sam"), feeds: T.feeds("alex") };
  });
  expect(heard.alex.members).toEqual([[2, 0], [], [2, 0]]);
  expect(heard.sam.members).toEqual([[0, 2], [0], [0, 2]]);
  expect(heard.alex.aliases).toEqual({ 0: "Sammy" });
  expect(heard.sam.aliases).toEqual({ 2: "Alexandra" });
  expect(heard.alex.speakers).toEqual([["Sam"], [], []]);
  expect(heard.sam.sending).toBe(0);
  // Only the squad room carries Sam's tone; his all-room track stays silent. Alex joins the
  // squad room first, so its voice is the first one added.
  expect(heard.feeds.map((feed: { peak: number }) => feed.peak > 0.05)).toEqual([true, false]);

  // Alex leaving shows at Sam as a departure and a dropped feed.
  await tab.evaluate(() => (window as any).T.probes.alex.session.close());
  // Each room reports the departure on its own.
  await tab.waitForFunction(() => (window as any).T.lastState("sam").members.flat().length === 3, null, { timeout: 15000 });
  const after = await tab.evaluate(() => {
    const T = (window as any).T;
    return { members: T.lastState("sam").members, feeds: T.feeds("sam").length, failures: T.probes.sam.failures };
  });
  expect(after).toEqual({ members: [[0], [0], [0]], feeds: 0, failures: [] });
  await tab.close();
});

it.each<[string, (api: RoomServiceClient) => Promise<unknown>, string]>([
  ["deleting the room", (api) => api.deleteRoom("s2-a"), "The room was closed on the server. Rejoin to open it again."],
  ["removing the seat", (api) => api.removeParticipant("s2-all", "seat3"), "This seat was removed from the room."],
])("the server %s ends the session with that reason, once", async (_, act, message) => {
  const tab = await browser.newPage();
  await tab.goto(`${page.origin}/`);
  const joined = await tab.evaluate(
    async ([url, passes]) => {
      const T = (window as any).T;
      T.make("jordan", 3, T.access(3, passes, url));
      return T.join("jordan");
    },
    [server.url, await invitationPasses(3, "s2")] as const,
  );
  expect(joined).toBeNull();
  const api = new RoomServiceClient(server.url.replace(/^ws/, "http"), LAB_KEY, LAB_SECRET);
  await act(api);
  await tab.waitForFunction(() => (window as any).T.probes.jordan.failures.length > 0, null, { timeout: 15000 });
  // The session leaves its other room too: the server ends up with nobody in either.
  await expect
    .poll(async () => (await api.listRooms()).reduce((sum, room) => sum + room.numParticipants, 0), { timeout: 15000 })
    .toBe(0);
  expect(await tab.evaluate(() => (window as any).T.probes.jordan.failures)).toEqual([message]);
  await tab.close();
});
