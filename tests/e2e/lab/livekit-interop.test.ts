import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startNetnsLab, type NetnsLab } from "../../support/node/netns-lab.ts";
import { pass } from "../../support/node/passes.ts";
import { startRustClient, type RustClient } from "../../support/node/rtc-node-driver.ts";
import { until } from "../../support/node/until.ts";

// An independent LiveKit client (the Node SDK over LiveKit's Rust core) and livekit-client in
// Chromium, in the same rooms of LiveKit's server with the lab's configuration. Its libwebrtc
// leaves loopback out of ICE, so everything runs in a network namespace of the test's own.
type Lab = typeof import("../../support/page/room-client.ts");
declare global {
  interface Window {
    Lab: Lab;
  }
}

let lab: NetnsLab;
const clients: RustClient[] = [];
let roomCount = 0;
const freshRoom = () => `interop${(roomCount += 1)}`;

beforeAll(async () => {
  lab = await startNetnsLab({ trace: true });
});

afterAll(async () => {
  for (const client of clients) await client.kill();
  await lab?.close();
});

async function rust(identity: string, room: string, grant = {}): Promise<RustClient> {
  const client = startRustClient(lab.netns);
  clients.push(client);
  await client.join(lab.roomUrl, await pass(identity, room, grant));
  return client;
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// What a page hears of one sender, once it has measured 15 loud readings or 30 s passed: its
// loudest peak and the median of the frequencies measured while it was loud.
async function pageHears(page: Page, identity: string): Promise<{ peak: number; frequency: number }> {
  let peak = 0;
  const frequencies: number[] = [];
  const end = Date.now() + 30000;
  while (frequencies.length < 15 && Date.now() < end) {
    const [peaks, pitches] = await page.evaluate(() => [window.Lab.peaks(), window.Lab.pitches()]);
    peak = Math.max(peak, peaks[identity] ?? 0);
    if ((peaks[identity] ?? 0) > 0.2 && pitches[identity]) frequencies.push(pitches[identity]);
    await sleep(50);
  }
  frequencies.sort((a, b) => a - b);
  return { peak, frequency: frequencies[Math.floor(frequencies.length / 2)] ?? 0 };
}

// What a Rust client has heard of one sender, once it has heard a second of loud tone.
async function rustHears(client: RustClient, identity: string) {
  const heard = await until(
    () => client.hearing(),
    (h) => (h[identity]?.nonZero ?? 0) > 48000,
    30000,
  );
  return heard[identity] ?? { samples: 0, nonZero: 0, frequency: 0 };
}

function near440(frequency: number): void {
  expect(frequency).toBeGreaterThan(400);
  expect(frequency).toBeLessThan(480);
}

describe("the lab's room server with LiveKit's Rust client and livekit-client", () => {
  it("carries a tone, names and metadata between Rust clients and a page, and shows each leave to both", async () => {
    const room = freshRoom();
    const sam = await rust("Sam", room);
    const alex = await lab.page("Alex", room);
    const other = await rust("Casey", freshRoom());

    await sam.publish(440);
    await alex.evaluate(() => window.Lab.publish());
    // Tracks published before a participant joins reach it as well.
    const jordan = await rust("Jordan", room);
    const samAtJordan = await rustHears(jordan, "Sam");
    near440(samAtJordan.frequency);
    const samAtAlex = await pageHears(alex, "Sam");
    expect(samAtAlex.peak).toBeGreaterThan(0.2);
    near440(samAtAlex.frequency);
    near440((await rustHears(sam, "Alex")).frequency);

    await sam.rename("Blue One", "leader");
    await alex.evaluate(async () => {
      await window.Lab.setName("Blue Two");
      await window.Lab.setMetadata("medic");
    });
    expect(
      await until(
        () => alex.evaluate(() => window.Lab.remoteMetadata()),
        (m) => m.Sam === "leader",
        30000,
      ),
    ).toEqual({ Sam: "leader", Jordan: "" });
    expect(await alex.evaluate(() => window.Lab.remote())).toEqual([
      { identity: "Sam", name: "Blue One" },
      { identity: "Jordan", name: "" },
    ]);
    // This client keeps its participants in no particular order.
    const seenByJordan = await until(
      () => jordan.remote(),
      (r) => r.some((p) => p.metadata === "medic"),
      30000,
    );
    expect(seenByJordan.sort((a, b) => a.identity.localeCompare(b.identity))).toEqual([
      { identity: "Alex", name: "Blue Two", metadata: "medic" },
      { identity: "Sam", name: "Blue One", metadata: "leader" },
    ]);

    await sam.leave();
    expect(
      await until(
        () => alex.evaluate(() => window.Lab.events),
        (e) => e.includes("disconnected Sam"),
        30000,
      ),
    ).toContain("disconnected Sam");
    expect(
      await until(
        () => jordan.events,
        (e) => e.includes("disconnected Sam"),
        30000,
      ),
    ).toContain("disconnected Sam");
    await alex.context().close();
    expect(
      await until(
        () => jordan.events,
        (e) => e.includes("disconnected Alex"),
        30000,
      ),
    ).toContain("disconnected Alex");

    // The participant of the other room heard and saw none of it.
    expect(other.events).toEqual([]);
    expect(await other.hearing()).toEqual({});
  });

  it("refuses a publish on a listen-only pass, and nobody receives anything of it", async () => {
    const room = freshRoom();
    const listener = await lab.page("Sam", room);
    const taylor = await rust("Taylor", room, { canPublish: false });
    const morgan = await lab.page("Morgan", room, { canPublish: false });
    await expect(morgan.evaluate(() => window.Lab.publish())).rejects.toThrow(/insufficient permissions/);
    // This client waits for a published track and gives up after its own timeout.
    await expect(taylor.publish(440)).rejects.toThrow(/track publication/);
    expect(lab.output()).toMatch(/no permission to publish track\s+\{"room": "interop\d+".*"participant": "Taylor"/);
    // Both are in the room (the server may announce them in either order), and nothing else came.
    expect((await listener.evaluate(() => window.Lab.events)).sort()).toEqual(["connected Morgan", "connected Taylor"]);
    expect(await listener.evaluate(() => window.Lab.inboundAudioPackets())).toBe(0);
    for (const page of [listener, morgan]) await page.context().close();
  });

  it("lets a listener hear the next publisher after the one it heard has left", async () => {
    const room = freshRoom();
    const listener = await lab.page("Alex", room);
    const rustListener = await rust("Jordan", room);
    const first = await rust("Sam", room);
    await first.publish(440);
    expect((await pageHears(listener, "Sam")).peak).toBeGreaterThan(0.2);
    near440((await rustHears(rustListener, "Sam")).frequency);
    await first.leave();
    await until(
      () => listener.evaluate(() => window.Lab.events),
      (e) => e.includes("disconnected Sam"),
      30000,
    );

    const second = await lab.page("Riley", room);
    await second.evaluate(() => window.Lab.publish());
    expect((await pageHears(listener, "Riley")).peak).toBeGreaterThan(0.2);
    near440((await rustHears(rustListener, "Riley")).frequency);
    for (const page of [listener, second]) await page.context().close();
  });

  it("sent nothing to any address but loopback and the namespace's own", async () => {
    await lab.stopServer();
    expect(lab.destinations().length).toBeGreaterThan(0);
    expect(lab.outside()).toEqual([]);
  });
});
