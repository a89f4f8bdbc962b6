import { execFile, spawn } from "node:child_process";
import { existsSync, rmSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { hostEnv, hostExecutable, makeHome, startHost, waitFor, type Host } from "../../support/node/host-process";
import { startXvfb, type XServer } from "../../support/node/xvfb";

// Window "main" on a desktop with a window manager, and the host's life from start to exit.
const run = promisify(execFile);
let xserver: XServer;
beforeAll(async () => {
  xserver = await startXvfb({ windowManager: true });
});
afterAll(async () => {
  await xserver?.stop();
});

async function x(command: string, ...args: string[]): Promise<string> {
  return (await run(command, args, { env: xserver.env })).stdout;
}

async function innerSize(id: string): Promise<[number, number]> {
  const info = await x("xwininfo", "-id", id);
  return [Number(/Width: (\d+)/.exec(info)![1]), Number(/Height: (\d+)/.exec(info)![1])];
}

// As a user closes it: openbox's Alt+F4 asks the window politely.
async function closeWindow(id: string): Promise<void> {
  await x("xdotool", "windowactivate", "--sync", id);
  await x("xdotool", "key", "alt+F4");
}

describe("window main", () => {
  let host: Host;
  let id: string;
  beforeAll(async () => {
    host = await startHost({ xserver });
    id = await host.windowId();
  });
  afterAll(async () => {
    await host?.stop();
  });

  it("is titled Talvane, 1080 by 780, focused, with the icon", async () => {
    expect((await x("xdotool", "getwindowname", id)).trim()).toBe("Talvane");
    expect(await innerSize(id)).toEqual([1080, 780]);
    await waitFor(async () => (await x("xdotool", "getactivewindow")).trim() === id, "window main to have focus");
    // The first image's width and height.
    expect(await x("xprop", "-id", id, "-f", "_NET_WM_ICON", "32c", " = $0 $1", "_NET_WM_ICON")).toMatch(/ = 16 16/);
    expect(await host.evaluate("[innerWidth, innerHeight]")).toEqual([1080, 780]);
  });

  it("resizes down to 420 by 500 and no further", async () => {
    expect(await x("xprop", "-id", id, "WM_NORMAL_HINTS")).toContain("program specified minimum size: 420 by 500");
    await x("xdotool", "windowsize", "--sync", id, "900", "600");
    expect(await innerSize(id)).toEqual([900, 600]);
    await x("xdotool", "windowsize", id, "200", "100");
    await waitFor(async () => (await innerSize(id)).join() === "420,500", "the minimum size");
    await x("xdotool", "windowsize", "--sync", id, "1080", "780");
  });

  it("does not zoom with the keyboard or the wheel", async () => {
    await x("xdotool", "windowactivate", "--sync", id);
    await x("xdotool", "mousemove", "--window", id, "300", "300");
    await host.evaluate(`window.__keys = []; addEventListener("keydown", (e) => __keys.push(e.key)); true`);
    await x("xdotool", "key", "ctrl+plus", "ctrl+equal", "ctrl+minus");
    await x("xdotool", "keydown", "ctrl", "click", "--repeat", "3", "4", "keyup", "ctrl", "key", "z");
    // The window takes the X events in order: a zoom from the keys or the wheel was made before
    // the last key reached the document, and shows by the frame after it.
    await waitFor(() => host.evaluate<boolean>("__keys.includes('z')"), "the last key");
    await host.evaluate("new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))");
    expect(await host.evaluate("[devicePixelRatio, innerWidth]")).toEqual([1, 1080]);
    // The keys did reach the document: it keeps its own use of them.
    expect(await host.evaluate("__keys.filter((k) => k !== 'Control' && k !== 'Shift')")).toEqual(["+", "=", "-", "z"]);
  });

  it("keeps the document's timers at their rate while minimized", async () => {
    await host.evaluate(`window.__ticks = 0; window.__timer = setInterval(() => window.__ticks++, 20); true`);
    await x("xdotool", "windowminimize", "--sync", id);
    await waitFor(async () => (await host.evaluate("document.visibilityState")) === "hidden", "the document to be hidden");
    // Ticks of the 20 ms timer before a timer due 1.5 s later fires: timers run in the order they
    // are due, so a page let run has about 75 (fewer only when a busy machine delays each one
    // by far more than its period); a throttled hidden page wakes its timers once a second and
    // manages one or two.
    const ticks = await host.evaluate<number>(
      "new Promise((resolve) => { const from = window.__ticks; setTimeout(() => resolve(window.__ticks - from), 1500); })",
    );
    await host.evaluate("clearInterval(window.__timer)");
    await x("xdotool", "windowactivate", "--sync", id);
    expect(ticks).toBeGreaterThan(10);
  });
});

describe("the host's exit", () => {
  it("is 0 when the window is closed while talk keys are held and the document is busy", async () => {
    const host = await startHost({ xserver });
    const id = await host.windowId();
    await host.evaluate(`window.__TALVANE__.invoke("bindings", { keys: ["F6", "F7"], mouse: true })`);
    // Closed once the document says it is about to busy itself for good.
    await host.page.send("Runtime.enable");
    const busy = host.page.nextEvent("Runtime.consoleAPICalled", (p: any) => p.args?.[0]?.value === "busy");
    await host.evaluate(`setTimeout(() => { console.log("busy"); for (;;) {} }); true`);
    await busy;
    await closeWindow(id);
    expect(await host.exited).toEqual({ code: 0, signal: null });
    await host.stop();
  });

  it("is 101 with a report when there is no display", async () => {
    const home = makeHome();
    const env = hostEnv(home, "");
    delete env.DISPLAY;
    const child = spawn(hostExecutable(), [], { env, stdio: ["ignore", "ignore", "pipe"] });
    let errors = "";
    child.stderr.on("data", (chunk: Buffer) => (errors += chunk.toString()));
    const [code, signal] = await new Promise<[number | null, string | null]>((done) => child.on("exit", (c, s) => done([c, s])));
    rmSync(home, { recursive: true, force: true });
    expect({ code, signal }).toEqual({ code: 101, signal: null });
    expect(errors).toMatch(/^Talvane desktop/);
  });
});

describe("web storage", () => {
  it("lives in local.talvane.pilot under the data folder and survives a restart", async () => {
    const home = makeHome();
    try {
      const first = await startHost({ xserver, home });
      await first.evaluate(`localStorage.setItem("talvane.keys", JSON.stringify(["Ctrl+Shift+R", "F6"])); true`);
      await closeWindow(await first.windowId());
      expect((await first.exited).code).toBe(0);
      await first.stop();
      expect(existsSync(join(home, "data", "local.talvane.pilot"))).toBe(true);

      const second = await startHost({ xserver, home });
      expect(await second.evaluate(`localStorage.getItem("talvane.keys")`)).toBe('["Ctrl+Shift+R","F6"]');
      await second.stop();
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });
});
