import type { Browser, Page } from "playwright-core";
import { RoomServiceClient } from "livekit-server-sdk";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { spawnRoomServer, type RoomServer } from "../../support/node/livekit-server.ts";
import { heard, hears, silentOf } from "../../support/node/channel-strips.ts";
import { launchLabBrowser, openConsole, toneWav } from "../../support/node/lab-browser.ts";
import { LAB_KEY, LAB_SECRET } from "../../support/node/passes.ts";
import { startLab, type RunningLab } from "../../support/node/seat-service-process";

// The browser client end to end: the seat service and the room server at their real lab
// addresses (the client's mode and room address depend on them), consoles in Chromium.
const LAB_PORT = 17883;

let lab: RunningLab;
let rooms: RoomServer;
// Seats that must stay silent capture silence; the talkers capture tone bursts.
let talking: Browser;
let quiet: Browser;

beforeAll(async () => {
  // The lab's addresses, ws://127.0.0.1:17880 and the seat service's port, with the tests' key
  // pair, which the seat service signs with too.
  rooms = await spawnRoomServer({ port: 17880 });
  lab = await startLab({ port: LAB_PORT });
  talking = await launchLabBrowser(toneWav(0.4, 0.6, 10));
  quiet = await launchLabBrowser(toneWav(0, 1, 2));
});

afterAll(async () => {
  await talking?.close();
  await quiet?.close();
  await lab?.stop();
  await rooms?.stop("SIGKILL");
});

// These consoles stay out once their session ends, as they did before rejoining by itself; the
// rejoin test covers that.
const noRejoin = () => localStorage.setItem("talvane.rejoin", "off");
// The same, keeping every audio context the page opens in window.__contexts.
const noRejoinCountingContexts = `localStorage.setItem("talvane.rejoin", "off");
  window.__contexts = [];
  window.AudioContext = class extends AudioContext {
    constructor(options) {
      super(options);
      window.__contexts.push(this);
    }
  };`;
const runningContexts = (page: Page) =>
  page.evaluate(
    () => (window as unknown as { __contexts: AudioContext[] }).__contexts.filter((c) => c.state === "running").length,
  );
const alert = async (page: Page) => (await page.getByRole("alert").allTextContents()).join("");
const route = (page: Page) => page.locator("footer .route").textContent();

// Each room as LiveKit's server itself holds it: who is in it and who publishes a microphone
// there. What a console shows is no proof: the room client drops tracks of participants it does
// not know, so a console in a room it must not be in can look right from every other console.
async function serverRooms(): Promise<Record<string, { members: string[]; publishers: string[] }>> {
  const api = new RoomServiceClient("http://127.0.0.1:17880", LAB_KEY, LAB_SECRET);
  const rooms: Record<string, { members: string[]; publishers: string[] }> = {};
  for (const room of await api.listRooms()) {
    const people = await api.listParticipants(room.name);
    rooms[room.name] = {
      members: people.map((p) => p.identity).sort(),
      publishers: people
        .filter((p) => p.tracks.length)
        .map((p) => p.identity)
        .sort(),
    };
  }
  return rooms;
}

describe("lab voice through the room server", () => {
  let sam: Page;
  let riley: Page;
  let alex: Page;

  it("carries squad voice activation and the held radio to the right consoles only", async () => {
    sam = await openConsole(talking, 0, noRejoinCountingContexts);
    riley = await openConsole(quiet, 1, noRejoin);
    alex = await openConsole(quiet, 2, noRejoin);
    // Sam and Riley lead squads A and B and share the radio; Alex, of squad A, only listens to
    // the leaders on All Players.
    await expect.poll(serverRooms, { timeout: 30000 }).toEqual({
      a: { members: ["Alex", "Sam"], publishers: ["Alex", "Sam"] },
      b: { members: ["Riley"], publishers: ["Riley"] },
      radio: { members: ["Riley", "Sam"], publishers: ["Riley", "Sam"] },
      all: { members: ["Alex", "Riley", "Sam"], publishers: ["Riley", "Sam"] },
    });

    // Nothing held: Sam's voice opens the squad route.
    await hears(alex, "Squad A", "Sam speaking");
    expect(await heard(riley, "Shared Radio")).toEqual(new Set(["Quiet"]));

    await sam.keyboard.down("KeyR");
    await hears(riley, "Shared Radio", "Sam speaking");
    expect(await heard(riley, "Squad B")).toEqual(new Set(["Quiet"]));
    expect(await silentOf(alex, "Squad A", "Sam")).toBe(true);
    expect(await alex.locator('section.strip[aria-label="Shared Radio"]').count()).toBe(0);
    await sam.keyboard.up("KeyR");
  });

  it("renders sound in one audio context only, however many rooms the seat is in", async () => {
    // Sam is in three rooms; what Sam hears and sends goes through the session's own context.
    await expect.poll(() => runningContexts(sam), { timeout: 20000 }).toBe(1);
    await sam.keyboard.down("KeyR");
    await hears(riley, "Shared Radio", "Sam speaking");
    await sam.keyboard.up("KeyR");
  });

  it("keeps a listen-only seat holding B silent", async () => {
    const taylor = await openConsole(talking, 5, noRejoin);
    // Taylor's microphone reaches the squad while nothing is held...
    await hears(riley, "Squad B", "Taylor speaking");
    // ...and holding B, which this seat may not use, silences it everywhere.
    await taylor.keyboard.down("KeyB");
    for (const channel of ["Squad B", "All Players"]) expect(await silentOf(riley, channel, "Taylor"), channel).toBe(true);
    await taylor.keyboard.up("KeyB");
    await taylor.context().close();
  });

  it("shows a closed page's member gone", async () => {
    await sam.getByRole("button", { name: "Console" }).click();
    await sam.getByRole("button", { name: /Squad A/ }).click();
    await sam.getByRole("heading", { name: "Members (2)" }).waitFor();
    await alex.context().close();
    await sam.getByRole("heading", { name: "Members (1)" }).waitFor({ timeout: 30000 });
  });

  it("moves a seat to a second console joining with it, and the first says so", async () => {
    // Another window of the same machine, say: a console of its own, not a reload of this one.
    const again = await openConsole(talking, 0, noRejoin);
    await expect.poll(() => alert(sam), { timeout: 20000 }).toBe("Another console joined as Sam. This one has left.");
    expect(await route(sam)).toBe("Mic off");
    expect(await again.getByText("Browser · Live").count()).toBe(1);
    await sam.context().close();
    sam = again;
  });

  it("keeps voice going while the server drains, and says so when it shuts down", async () => {
    // The first stop request only drains: the server waits for its participants to leave.
    process.kill(rooms.pid, "SIGTERM");
    try {
      await expect.poll(() => rooms.output(), { timeout: 30000 }).toMatch(/exit requested.*"force": false/);
      await sam.keyboard.down("KeyR");
      await hears(riley, "Shared Radio", "Sam speaking");
      // The second does not wait; Sam is still holding the radio key.
      await rooms.stop();
    } finally {
      // A draining server would hold the lab's port against the tests after this one.
      await rooms.stop("SIGKILL");
    }
    for (const page of [sam, riley]) {
      await expect.poll(() => alert(page), { timeout: 20000 }).toBe("The room server shut down. Rejoin when it is back.");
      expect(await route(page)).toBe("Mic off");
    }
    await sam.keyboard.up("KeyR");
    await sam.context().close();
    await riley.context().close();
  });

  it("tells the user when the room server dies mid-session, and no voice stays on air", { timeout: 120000 }, async () => {
    rooms = await spawnRoomServer({ port: 17880 });
    sam = await openConsole(talking, 0, noRejoin);
    await rooms.stop("SIGKILL");
    await expect.poll(() => alert(sam), { timeout: 40000 }).toBe("Connection interrupted. Rejoin to enable the mic.");
    expect(await route(sam)).toBe("Mic off");
    // The room client would find its way back to a server that returns in time; the session
    // that gave up must not, or its microphone would be on air again without the user knowing.
    rooms = await spawnRoomServer({ port: 17880, settings: "room:\n  departure_timeout: 1\n" });
    alex = await openConsole(quiet, 2, noRejoin);
    // No voice to compare with here: eight seconds take in the room client's first retries
    // after the server came back, which begin at once.
    expect(await heard(alex, "Squad A", 8000)).toEqual(new Set(["Quiet"]));
    await sam.context().close();
  });

  it("joins again a session whose rooms the server closed once they emptied", async () => {
    await alex.getByRole("button", { name: "Leave" }).click();
    // Alex's two rooms, his squad's and all; nobody else is in them on this server.
    await expect.poll(() => rooms.output().match(/closing room/g)?.length ?? 0, { timeout: 20000 }).toBe(2);
    await alex.getByRole("button", { name: "Join with mic" }).click();
    await alex.getByText("Browser · Live").waitFor({ timeout: 20000 });
    sam = await openConsole(talking, 0, noRejoin);
    await hears(alex, "Squad A", "Sam speaking");
    expect(await alert(alex)).toBe("");
  });
});
