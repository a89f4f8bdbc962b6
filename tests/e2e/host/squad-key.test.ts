import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MEDIA_FLAGS } from "../../support/node/chromium.ts";
import { startHost, waitFor, type Host } from "../../support/node/host-process.ts";
import { reviewInvitation, typeDisplayName } from "../../support/node/host-lobby.ts";
import { signInvites } from "../../support/node/host-standin.ts";
import { startGame, xdotool as xdotoolOn, type Game } from "../../support/node/key-recorder.ts";
import { spawnRoomServer, type RoomServer } from "../../support/node/livekit-server.ts";
import { LAB_KEY, LAB_SECRET } from "../../support/node/passes.ts";
import { recordRoutes } from "../../support/page/gate-routes.ts";

// The real desktop console, live on LiveKit's server as a squad member on push-to-talk, with a
// game in front: the squad talk key chosen in its Talk settings opens the squad while it is held
// and the player types, and shuts it when let go.
let rooms: RoomServer;
let host: Host;
let game: Game;

const xdotool = (...args: string[]) => xdotoolOn(host.xserver, ...args);
const mode = () => host.evaluate<string>(`document.querySelector(".join .mode").textContent`);
const routes = () => host.evaluate<number[]>("window.routes");
// What the gate is told to send from now on: 0 the squad, -1 nothing.
const gateRoute = async () => (await routes()).at(-1);
const sends = (route: number) => expect.poll(gateRoute, { timeout: 20000 }).toBe(route);

// The routes posted from the act on, through two of the session's ticks after it.
async function postedFrom(act: () => Promise<unknown>): Promise<Set<number>> {
  const from = (await routes()).length;
  await act();
  const acted = (await routes()).length;
  await expect.poll(async () => (await routes()).length, { timeout: 20000 }).toBeGreaterThan(acted + 1);
  return new Set((await routes()).slice(from));
}

// Clicks the control of the open Talk settings whose label (or fieldset legend) reads `text`.
const clickSetting = (text: string) =>
  host.evaluate(`(() => {
    const within = [...document.querySelectorAll(".talk-settings label, .talk-settings fieldset")];
    const found = within.find((el) => (el.querySelector("legend") ?? el).textContent.trim() === ${JSON.stringify(text)});
    found.querySelector("input").click();
  })()`);

const openTalkSettings = () =>
  host.evaluate(`(() => {
    const panel = document.querySelector("details.talk-settings");
    if (!panel.open) panel.querySelector("summary").click();
  })()`);

async function join(): Promise<void> {
  await host.evaluate(`[...document.querySelectorAll(".join button")].find((b) => b.textContent === "Join with mic").click()`);
  await expect.poll(mode, { timeout: 30000 }).toBe("Desktop · Live");
  await xdotool("windowactivate", "--sync", game.id);
  game.lines();
}

beforeAll(async () => {
  rooms = await spawnRoomServer();
  const flags = MEDIA_FLAGS.map((flag) => `"${flag}"`).join(" ");
  host = await startHost({ windowManager: true, env: { QTWEBENGINE_CHROMIUM_FLAGS: flags } });
  await host.windowId();
  game = await startGame(host.xserver);
  await host.evaluate(`(${recordRoutes})()`);

  // Alex's invitation, and Squad push-to-talk on F8 chosen as the user does.
  const code = `TV1~${rooms.url}~${signInvites(LAB_KEY, LAB_SECRET)[2]}`;
  await reviewInvitation(host, code);
  await typeDisplayName(host, "Alex");
  await openTalkSettings();
  await clickSetting("Squad push-to-talk");
  await waitFor(
    () => host.evaluate<boolean>(`!!document.querySelector('select[aria-label="Squad talk key"]')`),
    "the squad key list",
    40_000,
  );
  await host.evaluate(`(() => {
    const list = document.querySelector('select[aria-label="Squad talk key"]');
    list.value = "F8";
    list.dispatchEvent(new Event("change", { bubbles: true }));
  })()`);
  await waitFor(
    () => host.evaluate<boolean>(`document.querySelector('select[aria-label="Squad talk key"]').value === "F8"`),
    "the chosen squad key",
    40_000,
  );
});

afterAll(async () => {
  game?.stop();
  await host?.stop();
  await rooms?.stop("SIGKILL");
});

describe("the squad talk key in the live desktop console", () => {
  it("holds the squad while the player types in the game, which gets every key but the talk key", async () => {
    await join();
    await sends(-1);
    await xdotool("keydown", "F8");
    await sends(0);
    // Held past the auto-repeat delay, with keys typed meanwhile.
    expect(await postedFrom(() => xdotool("sleep", "1", "key", "w", "key", "a", "key", "s", "key", "d"))).toEqual(new Set([0]));
    await xdotool("keyup", "F8");
    await sends(-1);
    const keys = game.keys();
    expect(keys.filter((line) => !line.endsWith(" F8"))).toEqual(
      ["w", "a", "s", "d"].flatMap((key) => [`press ${key}`, `release ${key}`]),
    );
    expect(keys).not.toContain("press F8");
  });

  it("left to the game as chosen, the game gets the key too, with no change of focus", async () => {
    await host.evaluate(`[...document.querySelectorAll(".join button")].find((b) => b.textContent === "Leave").click()`);
    await expect.poll(mode, { timeout: 20000 }).toBe("Desktop · Offline");
    await openTalkSettings();
    await clickSetting("Squad · F8");
    await join();
    await sends(-1);
    await xdotool("keydown", "F8");
    await sends(0);
    await xdotool("keyup", "F8");
    await sends(-1);
    const lines = game.lines();
    expect(lines.filter((line) => line.startsWith("focus-"))).toEqual([]);
    expect(lines.filter((line) => line.endsWith(" F8"))[0]).toBe("press F8");
  });
});
