import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { heard } from "../../support/node/channel-strips.ts";
import { launchLabBrowser, openConsole, toneWav } from "../../support/node/lab-browser.ts";
import { spawnRoomServer, type RoomServer } from "../../support/node/livekit-server.ts";
import { startLab, type RunningLab } from "../../support/node/seat-service-process";

// Consoles staying in a session through a room server that dies and comes back, and a seat
// taken by another console, at the lab's real addresses with LiveKit's server.
let lab: RunningLab;
let rooms: RoomServer;
let talking: Browser;
let quiet: Browser;

beforeAll(async () => {
  rooms = await spawnRoomServer({ port: 17880 });
  lab = await startLab({ port: 17883 });
  talking = await launchLabBrowser(toneWav(0.4, 0.6, 30));
  quiet = await launchLabBrowser(toneWav(0, 1, 2));
});

afterAll(async () => {
  await talking?.close();
  await quiet?.close();
  await lab?.stop();
  await rooms?.stop("SIGKILL");
});

const status = (page: Page) => page.locator(".join .mode").textContent();
const alert = async (page: Page) => (await page.getByRole("alert").allTextContents()).join("");
// The join bar's status and the footer's route, read together.
const onAir = (page: Page) =>
  page.evaluate(() => [document.querySelector(".join .mode")?.textContent, document.querySelector("footer .route")?.textContent]);

describe("staying in the session", () => {
  let sam: Page;
  let alex: Page;

  it("rejoins every console by itself when the killed server is back, with nobody on air meanwhile", async () => {
    sam = await openConsole(talking, 0);
    const riley = await openConsole(quiet, 1);
    alex = await openConsole(quiet, 2);
    const taylor = await openConsole(quiet, 5);
    const consoles = [sam, riley, alex, taylor];
    expect(await heard(alex, "Squad A")).toContain("Sam speaking");

    await rooms.stop("SIGKILL");
    for (const page of consoles) await expect.poll(() => status(page), { timeout: 10000 }).toBe("Browser · Reconnecting…");
    rooms = await spawnRoomServer({ port: 17880 });
    // Sam's voice opens the squad route the moment a session is live; until then it stays off.
    const states = new Set<string>();
    await expect
      .poll(
        async () => {
          const [mode, route] = await onAir(sam);
          if (mode !== "Browser · Live") states.add(`${mode} ${route}`);
          return (await Promise.all(consoles.map(status))).every((mode) => mode === "Browser · Live");
        },
        { timeout: 40000, interval: 100 },
      )
      .toBe(true);
    expect(states).toEqual(new Set(["Browser · Reconnecting… Mic off"]));
    for (const page of consoles) expect(await alert(page)).toBe("");
    expect(await heard(alex, "Squad A")).toContain("Sam speaking");
    await riley.context().close();
    await taylor.context().close();
  });

  it("says which seat another console took, and does not take it back", async () => {
    const again = await openConsole(quiet, 0);
    await expect.poll(() => alert(sam), { timeout: 20000 }).toBe("Another console joined as Sam. This one has left.");
    // The first console stays out, so the second keeps the seat.
    const seen = new Set<string>();
    const end = Date.now() + 4000;
    while (Date.now() < end) {
      seen.add(`${await status(sam)} / ${await status(again)}`);
      await sam.waitForTimeout(200);
    }
    expect(seen).toEqual(new Set(["Browser · Offline / Browser · Live"]));
    expect(await heard(alex, "Squad A", 2000)).toEqual(new Set(["Quiet"]));
  });

  it("notices a server that falls silent without closing the connection, and rejoins once it answers", async () => {
    const consoles = [await openConsole(quiet, 3), await openConsole(quiet, 6)];
    process.kill(rooms.pid, "SIGSTOP");
    try {
      // Well before the client's own ping timeout of 15 s.
      for (const page of consoles) {
        await expect.poll(() => status(page), { timeout: 10000 }).toBe("Browser · Reconnecting…");
      }
    } finally {
      process.kill(rooms.pid, "SIGCONT");
    }
    for (const page of consoles) await expect.poll(() => status(page), { timeout: 40000 }).toBe("Browser · Live");
  });
});
