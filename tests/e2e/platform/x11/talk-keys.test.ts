import { execFile, spawn, type ChildProcess } from "node:child_process";
import { promisify } from "node:util";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startHost, waitFor, type Host } from "../../../support/node/host-process";
import { bindings, heard, startListening } from "../../../support/node/host-events";
import { startGame, xdotool as xdotoolOn, type Game } from "../../../support/node/key-recorder";
import { startXvfb, type XServer } from "../../../support/node/xvfb";

// Talk keys pressed while another program has the focus reach the host's document as
// `talk-key` and `talk-mouse` events, and leave every other key to that program.
const run = promisify(execFile);
const RADIO = "Ctrl+Shift+R";
const ALL = "Ctrl+Shift+B";

let xserver: XServer;
let host: Host;
let other: ChildProcess;
let otherId: string;
let game: Game;

const xdotool = (...args: string[]) => xdotoolOn(xserver, ...args);

async function heardAtLeast(h: Host, count: number): Promise<[string, unknown][]> {
  const all: [string, unknown][] = [];
  await waitFor(async () => (all.push(...(await heard(h))), all.length >= count), `${count} host events`);
  return all;
}

// Waits out the poller's and the watcher's slowest cycle, then takes what came.
async function heardAfterQuiet(h: Host): Promise<[string, unknown][]> {
  await new Promise((r) => setTimeout(r, 300));
  return heard(h);
}

beforeAll(async () => {
  xserver = await startXvfb({ windowManager: true });
  host = await startHost({ xserver });
  await host.windowId();
  await startListening(host);

  // Another program, focused, with the pointer on it so side buttons never reach the web view.
  other = spawn("xmessage", ["-title", "other-program", "-geometry", "300x120+1200+800", "Another program"], {
    env: xserver.env,
    stdio: "ignore",
  });
  otherId = await waitFor(async () => xdotool("search", "--onlyvisible", "--name", "^other-program$"), "the other window");
  game = await startGame(xserver);
});

afterAll(async () => {
  game?.stop();
  other?.kill();
  await host?.stop();
  await xserver?.stop();
});

beforeEach(async () => {
  await xdotool("windowactivate", "--sync", otherId);
  await xdotool("mousemove", "--window", otherId, "20", "20");
  expect(await xdotool("getactivewindow")).toBe(otherId);
  await heard(host);
});

describe("bindings with two shortcuts and the side buttons on", () => {
  beforeAll(async () => {
    expect(await bindings(host, [RADIO, ALL], true)).toEqual({ value: null });
  });

  it("reports a chord held for two seconds as one press and one release", async () => {
    await xdotool("keydown", "ctrl+shift+r");
    expect(await heardAtLeast(host, 1)).toEqual([["talk-key", [1, true]]]);
    // Held past the server's auto-repeat delay: its repeated presses must not show.
    await new Promise((r) => setTimeout(r, 2000));
    expect(await heard(host)).toEqual([]);
    await xdotool("keyup", "r", "keyup", "ctrl+shift");
    expect([...(await heardAtLeast(host, 1)), ...(await heardAfterQuiet(host))]).toEqual([["talk-key", [1, false]]]);
  });

  it("reports two overlapping chords in order, each with its release", async () => {
    await xdotool("keydown", "ctrl+shift+r", "keydown", "b", "keyup", "r", "keyup", "b", "keyup", "ctrl+shift");
    expect([...(await heardAtLeast(host, 4)), ...(await heardAfterQuiet(host))]).toEqual([
      ["talk-key", [1, true]],
      ["talk-key", [2, true]],
      ["talk-key", [1, false]],
      ["talk-key", [2, false]],
    ]);
  });

  it("reports the release of a chord held while the focus moves to another window", async () => {
    await xdotool("keydown", "ctrl+shift+r");
    expect(await heardAtLeast(host, 1)).toEqual([["talk-key", [1, true]]]);
    await xdotool("windowactivate", "--sync", game.id);
    await xdotool("keyup", "r", "keyup", "ctrl+shift");
    expect([...(await heardAtLeast(host, 1)), ...(await heardAfterQuiet(host))]).toEqual([["talk-key", [1, false]]]);
  });

  it("reports the second chord as number 2", async () => {
    await xdotool("key", "ctrl+shift+b");
    expect([...(await heardAtLeast(host, 2)), ...(await heardAfterQuiet(host))]).toEqual([
      ["talk-key", [2, true]],
      ["talk-key", [2, false]],
    ]);
  });

  it("reports side buttons 8 and 9 as the mask, once per change", async () => {
    const steps: [string, number][] = [
      ["mousedown 8", 1],
      ["mousedown 9", 3],
      ["mouseup 8", 2],
      ["mouseup 9", 0],
    ];
    for (const [step, mask] of steps) {
      await xdotool(...step.split(" "));
      expect(await heardAtLeast(host, 1)).toEqual([["talk-mouse", mask]]);
    }
    expect(await heardAfterQuiet(host)).toEqual([]);
  });
});

describe("a player holding a talk key in a game", () => {
  beforeAll(async () => {
    expect(await bindings(host, ["F6", "F7"], false)).toEqual({ value: null });
  });

  it("keeps moving: every other key reaches the game, the talk key does not", async () => {
    await xdotool("windowactivate", "--sync", game.id);
    game.keys();
    // Held past the auto-repeat delay, then keys typed while it is held.
    await xdotool("keydown", "F6", "sleep", "1", "key", "w", "key", "a", "sleep", "0.3", "key", "s", "key", "d");
    expect(await heardAtLeast(host, 1)).toEqual([["talk-key", [1, true]]]);
    await xdotool("keyup", "F6");
    expect([...(await heardAtLeast(host, 1)), ...(await heardAfterQuiet(host))]).toEqual([["talk-key", [1, false]]]);
    const lines = game.lines();
    const keys = lines.filter((line) => line.startsWith("press ") || line.startsWith("release "));
    expect(keys.filter((line) => !line.endsWith(" F6"))).toEqual(
      ["w", "a", "s", "d"].flatMap((key) => [`press ${key}`, `release ${key}`]),
    );
    expect(keys).not.toContain("press F6");
    // By default the talk key is taken: the grab shows the game a change of focus.
    expect(lines).toContain("focus-out grab");
  });

  // Players sprint with Shift and crouch with Ctrl while they talk; the game keeps those keys.
  const held: { modifier: string; key: string; number: number }[] = [
    { modifier: "Shift_L", key: "F7", number: 2 },
    { modifier: "Control_L", key: "F6", number: 1 },
  ];
  it.each(held)("talks on $key while $modifier is held, and the game still gets $modifier", async (row) => {
    await xdotool("windowactivate", "--sync", game.id);
    game.keys();
    await xdotool("keydown", row.modifier, "keydown", row.key);
    expect(await heardAtLeast(host, 1)).toEqual([["talk-key", [row.number, true]]]);
    // Let go of the modifier first: the talk key's own release ends the hold.
    await xdotool("keyup", row.modifier, "keyup", row.key);
    expect([...(await heardAtLeast(host, 1)), ...(await heardAfterQuiet(host))]).toEqual([["talk-key", [row.number, false]]]);
    const keys = game.keys();
    expect(keys.filter((line) => !line.endsWith(` ${row.key}`))).toEqual([`press ${row.modifier}`, `release ${row.modifier}`]);
  });
});

describe("a talk key the player also lets the game see", () => {
  beforeAll(async () => {
    const answer = await host.evaluate(
      `window.__TALVANE__.invoke("bindings", { keys: ["F6", "F7"], mouse: false, pass: [false, true] }).then((value) => ({ value }), (error) => ({ error }))`,
    );
    expect(answer).toEqual({ value: null });
  });

  it("talks, and the game gets the key with no change of focus, also with Shift held", async () => {
    await xdotool("windowactivate", "--sync", game.id);
    game.lines();
    // Held past the auto-repeat delay.
    await xdotool("keydown", "F7", "sleep", "1");
    expect(await heardAtLeast(host, 1)).toEqual([["talk-key", [2, true]]]);
    await xdotool("keyup", "F7");
    expect([...(await heardAtLeast(host, 1)), ...(await heardAfterQuiet(host))]).toEqual([["talk-key", [2, false]]]);
    await xdotool("keydown", "Shift_L", "key", "F7", "keyup", "Shift_L");
    expect([...(await heardAtLeast(host, 2)), ...(await heardAfterQuiet(host))]).toEqual([
      ["talk-key", [2, true]],
      ["talk-key", [2, false]],
    ]);
    const lines = game.lines();
    expect(lines.filter((line) => line.startsWith("focus-"))).toEqual([]);
    expect(lines[0]).toBe("press F7");
    expect(lines.filter((line) => line === "release F7")).not.toEqual([]);
    expect(lines.slice(-4)).toEqual(["press Shift_L", "press F7", "release F7", "release Shift_L"]);
  });

  it("keeps the other shortcut taken from the game", async () => {
    await xdotool("windowactivate", "--sync", game.id);
    game.lines();
    await xdotool("key", "F6");
    expect([...(await heardAtLeast(host, 2)), ...(await heardAfterQuiet(host))]).toEqual([
      ["talk-key", [1, true]],
      ["talk-key", [1, false]],
    ]);
    expect(game.keys()).not.toContain("press F6");
  });
});

describe("mute and deafen shortcuts beside the talk keys", () => {
  beforeAll(async () => {
    const args = { keys: ["F6", "F7"], mouse: false, toggles: ["F8", "Ctrl+Shift+D"] };
    const answer = await host.evaluate(
      `window.__TALVANE__.invoke("bindings", ${JSON.stringify(args)}).then((value) => ({ value }), (error) => ({ error }))`,
    );
    expect(answer).toEqual({ value: null });
  });

  it("report each press once, held or pressed inside a talk key's hold, and are taken from the game", async () => {
    await xdotool("windowactivate", "--sync", game.id);
    game.keys();
    // Held past the auto-repeat delay: one press, and nothing for the release.
    await xdotool("keydown", "F8", "sleep", "1", "keyup", "F8");
    expect([...(await heardAtLeast(host, 1)), ...(await heardAfterQuiet(host))]).toEqual([["toggle-key", 1]]);
    await xdotool("keydown", "F6", "key", "ctrl+shift+d", "keyup", "F6");
    expect([...(await heardAtLeast(host, 3)), ...(await heardAfterQuiet(host))]).toEqual([
      ["talk-key", [1, true]],
      ["toggle-key", 2],
      ["talk-key", [1, false]],
    ]);
    const keys = game.keys();
    expect(keys.filter((line) => /^press (F6|F8|d)$/.test(line))).toEqual([]);
  });
});

describe("bindings run again while talk keys are held and tapped", () => {
  // Every press the document heard, per shortcut number, must be followed by exactly one release.
  function unbalanced(events: [string, unknown][], down: Map<number, boolean>): string[] {
    const faults: string[] = [];
    for (const [name, payload] of events) {
      if (name !== "talk-key") continue;
      const [number, pressed] = payload as [number, boolean];
      if ((down.get(number) ?? false) === pressed) faults.push(`${number} ${pressed ? "pressed twice" : "released twice"}`);
      down.set(number, pressed);
    }
    return faults;
  }

  it("gives every press exactly one release, also for a pair that went while its key was down", async () => {
    expect(await bindings(host, ["F9", "F10"], false)).toEqual({ value: null });
    await xdotool("keydown", "F9");
    const down = new Map<number, boolean>();
    const events = await heardAtLeast(host, 1);
    // Taps of the other key run alongside, and F9 stays down past its auto-repeat delay.
    const taps = run("xdotool", ["key", "--repeat", "30", "--delay", "30", "F10"], { env: xserver.env });
    for (let i = 0; i < 40; i++) {
      expect(await bindings(host, i % 2 ? ["F9", "F10"] : ["F10", "F9"], false)).toEqual({ value: null });
      events.push(...(await heard(host)));
    }
    await taps;
    await xdotool("keyup", "F9");
    expect(unbalanced(events, down)).toEqual([]);
    // Whatever is still down is released once its key is up.
    const faults: string[] = [];
    await waitFor(async () => {
      faults.push(...unbalanced(await heard(host), down));
      return ![...down.values()].some(Boolean);
    }, "a release for every press");
    expect(faults).toEqual([]);
  });
});

describe("a chord another X client holds", () => {
  let holder: Host;
  beforeAll(async () => {
    expect(await bindings(host, [], false)).toEqual({ value: null });
    holder = await startHost({ xserver });
    await startListening(holder);
    expect(await bindings(holder, ["F9", ALL], false)).toEqual({ value: null });
  });
  afterAll(async () => {
    await holder?.stop();
  });

  it("is refused with the service's reason and leaves neither chord registered", async () => {
    expect(await bindings(host, [RADIO, ALL], true)).toEqual({
      error: `Cannot register ${ALL}: another program already holds this shortcut`,
    });
    await xdotool("key", "ctrl+shift+r", "mousedown", "8", "sleep", "0.1", "mouseup", "8");
    expect(await heardAfterQuiet(host)).toEqual([]);
    // The chord still belongs to the client that took it first.
    await xdotool("key", "ctrl+shift+b");
    expect(await heardAfterQuiet(host)).toEqual([]);
    expect(await heardAtLeast(holder, 2)).toEqual([
      ["talk-key", [2, true]],
      ["talk-key", [2, false]],
    ]);
  });
});

describe("the X server going away", () => {
  it("ends the host from its window shell's thread, not from a talk-key thread", async () => {
    const display = await startXvfb();
    const doomed = await startHost({ xserver: display });
    await doomed.windowId();
    await startListening(doomed);
    expect(await bindings(doomed, [RADIO, ALL], true)).toEqual({ value: null });
    await display.stop();
    const end = await doomed.exited;
    await doomed.stop();
    // As closing the window ends it: no signal and exit code 0.
    expect(end).toMatchObject({ code: 0, signal: null });
    // Xlib's own words just before it ends the process from the thread that saw the loss.
    expect(doomed.stderr()).not.toMatch(/X connection to \S+ broken/);
  });
});

describe("bindings with an empty list", () => {
  it("registers nothing and leaves the side buttons off, also with mouse true", async () => {
    expect(await bindings(host, [RADIO, ALL], true)).toEqual({ value: null });
    expect(await bindings(host, [], true)).toEqual({ value: null });
    await xdotool("key", "ctrl+shift+r", "key", "ctrl+shift+b", "mousedown", "8", "sleep", "0.1", "mouseup", "8");
    expect(await heardAfterQuiet(host)).toEqual([]);
  });
});
