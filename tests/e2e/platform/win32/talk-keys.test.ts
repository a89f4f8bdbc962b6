// The Win32 talk keys under wine: the shortcut service (RegisterHotKey on its own thread, the
// release watched there) and the side-button poller, in a probe program whose own window holds
// the focus (wine passes keys and buttons on only to a focused wine window), driven by xdotool.
import { execFile, type ChildProcess } from "node:child_process";
import { createInterface } from "node:readline";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { waitFor } from "../../../support/node/host-process";
import { startUnderWine, windowsProgram } from "../../../support/node/wine";
import { startXvfb, type XServer } from "../../../support/node/xvfb";

const run = promisify(execFile);
let xserver: XServer;
let probe: ChildProcess;
let window = "";
const reports: string[] = [];
const answers: string[] = [];
// The keys the probe's own window, the focused program, received.
const windowKeys: string[] = [];

async function xdotool(...args: string[]): Promise<string> {
  return (await run("xdotool", args, { env: xserver.env })).stdout.trim();
}

async function command(line: string): Promise<string> {
  answers.length = 0;
  probe.stdin!.write(`${line}\n`);
  await waitFor(async () => answers.length > 0, `the probe's answer to "${line}"`);
  return answers[0];
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// Runs xdotool steps ("keydown F6 +1", "sleep 300", ...) and takes every report that came. A step
// ending in "+N" waits until it brought N reports: the service reads releases, and the poller the
// buttons, at intervals, so on a busy machine a state must last until it was read; any other step
// is followed by a short pause. What comes after the last step within a quiet spell is taken too.
async function play(steps: string[]): Promise<string[]> {
  reports.length = 0;
  for (const step of steps) {
    const [verb, ...rest] = step.split(" ");
    const brings = rest.at(-1)?.startsWith("+") ? Number(rest.pop()!.slice(1)) : 0;
    const before = reports.length;
    if (verb === "sleep") await pause(Number(rest[0]));
    else await xdotool(verb, ...rest);
    if (brings) await waitFor(async () => reports.length >= before + brings, `${brings} report(s) of "${step}"`);
    else await pause(120);
  }
  await pause(300);
  return reports.splice(0);
}

async function pair(first: string, second: string): Promise<void> {
  expect(await command("unregister")).toBe("ok");
  expect(await command(`register 1 ${first}`)).toBe("ok");
  expect(await command(`register 2 ${second}`)).toBe("ok");
}

beforeAll(async () => {
  xserver = await startXvfb({ windowManager: true });
  probe = startUnderWine(windowsProgram("win32-talk-keys-probe.exe"), { env: xserver.env });
  createInterface({ input: probe.stdout! }).on("line", (line) =>
    (/^(ok|error)\b/.test(line) ? answers : line.startsWith("window ") ? windowKeys : reports).push(line),
  );
  await waitFor(async () => reports.includes("ready"), "the probe to start", 60_000);
  reports.length = 0;
  window = await waitFor(async () => xdotool("search", "--name", "^talk-keys-probe$"), "the probe's window");
  await xdotool("windowactivate", "--sync", window);
  await xdotool("mousemove", "--window", window, "60", "60");
});

afterAll(async () => {
  probe?.stdin?.end();
  probe?.kill();
  await xserver?.stop();
});

describe("the Win32 shortcut service", () => {
  it("reports one press and one release for a chord held through the key's auto-repeat", async () => {
    await pair("F6", "F7");
    expect(await play(["keydown F6 +1", "sleep 1500", "keyup F6 +1"])).toEqual(["key 1 down", "key 1 up"]);
    expect(await play(["keydown F7 +1", "sleep 1500", "keyup F7 +1"])).toEqual(["key 2 down", "key 2 up"]);
    // A tap shorter than one read of the key still ends.
    expect(await play(["key F6 +2"])).toEqual(["key 1 down", "key 1 up"]);
  });

  it("gives every press exactly one release, in order, for overlapping shortcuts", async () => {
    const table: { pair: [string, string]; steps: string[]; heard: string[] }[] = [
      {
        pair: ["F6", "F7"],
        steps: ["keydown F6 +1", "keydown F7 +1", "keyup F6 +1", "keyup F7 +1"],
        heard: ["key 1 down", "key 2 down", "key 1 up", "key 2 up"],
      },
      {
        pair: ["F6", "F7"],
        steps: ["keydown F6 +1", "keydown F7 +1", "keyup F7 +1", "keyup F6 +1"],
        heard: ["key 1 down", "key 2 down", "key 2 up", "key 1 up"],
      },
      {
        pair: ["F6", "F7"],
        steps: ["keydown F7 +1", "keydown F6 +1", "keyup F7 +1", "keyup F6 +1"],
        heard: ["key 2 down", "key 1 down", "key 2 up", "key 1 up"],
      },
      {
        pair: ["Ctrl+Shift+R", "Ctrl+Shift+B"],
        steps: ["keydown ctrl+shift+r +1", "keydown b +1", "keyup r +1", "keyup b +1", "keyup ctrl+shift"],
        heard: ["key 1 down", "key 2 down", "key 1 up", "key 2 up"],
      },
      {
        pair: ["Ctrl+Shift+R", "Ctrl+Shift+B"],
        steps: ["keydown ctrl+shift+b +1", "keydown r +1", "keyup b +1", "keyup r +1", "keyup ctrl+shift"],
        heard: ["key 2 down", "key 1 down", "key 2 up", "key 1 up"],
      },
      // Players hold Shift or Ctrl while they talk: a hot key with extra modifiers still talks,
      // and of two chords on one key the one naming the modifiers held is meant.
      {
        pair: ["F6", "F7"],
        steps: ["keydown shift", "keydown F7 +1", "keyup F7 +1", "keyup shift"],
        heard: ["key 2 down", "key 2 up"],
      },
      {
        pair: ["Ctrl+Shift+R", "Ctrl+Shift+B"],
        steps: ["keydown alt+ctrl+shift+r +1", "keyup r +1", "keyup alt+ctrl+shift"],
        heard: ["key 1 down", "key 1 up"],
      },
      {
        pair: ["F6", "Shift+F6"],
        steps: ["key F6 +2", "key shift+F6 +2", "key ctrl+shift+F6 +2"],
        heard: ["key 1 down", "key 1 up", "key 2 down", "key 2 up", "key 2 down", "key 2 up"],
      },
    ];
    for (const row of table) {
      await pair(...row.pair);
      expect(await play(row.steps), row.steps.join(", ")).toEqual(row.heard);
    }
  });

  it("reports the release when the main key goes up, also after the modifiers", async () => {
    await pair("Ctrl+Shift+R", "Ctrl+Shift+B");
    expect(await play(["keydown ctrl+shift+r +1", "keyup shift", "keyup ctrl"])).toEqual(["key 1 down"]);
    expect(await play(["keyup r +1"])).toEqual(["key 1 up"]);
  });

  it("lets the focused window get a key left to it, and takes one that is not", async () => {
    const F6 = 117;
    const F7 = 118;
    expect(await command("unregister")).toBe("ok");
    expect(await command("register 1 F6")).toBe("ok");
    expect(await command("register-pass 2 F7")).toBe("ok");
    windowKeys.length = 0;
    expect(await play(["keydown F7 +1", "sleep 1000", "keyup F7 +1", "key shift+F7 +2"])).toEqual([
      "key 2 down",
      "key 2 up",
      "key 2 down",
      "key 2 up",
    ]);
    expect(windowKeys.filter((line) => line.endsWith(` ${F7}`))).toEqual([
      `window down ${F7}`,
      `window up ${F7}`,
      `window down ${F7}`,
      `window up ${F7}`,
    ]);
    windowKeys.length = 0;
    expect(await play(["key F6 +2"])).toEqual(["key 1 down", "key 1 up"]);
    expect(windowKeys.filter((line) => line.startsWith("window down"))).not.toContain(`window down ${F6}`);
  });

  it("refuses a chord another program holds, and one it holds itself", async () => {
    await pair("F6", "F7");
    expect(await command("other F6")).toBe("error Another program already holds this shortcut");
    expect(await command("register 3 F7")).toBe("error This shortcut is already registered");
    expect(await command("other F8")).toBe("ok");
  });

  it("reports nothing for chords unregistered", async () => {
    await pair("F9", "F10");
    expect(await command("unregister")).toBe("ok");
    expect(await play(["keydown F9", "keyup F9", "keydown F10", "keyup F10"])).toEqual([]);
  });
});

describe("the Win32 side-button poller", () => {
  it("reports the mask of buttons 8 and 9 as they go down and up", async () => {
    expect(await command("mouse on")).toBe("ok");
    const heard = await play(["mousedown 8 +1", "mousedown 9 +1", "mouseup 8 +1", "mouseup 9 +1"]);
    expect(await command("mouse off")).toBe("ok");
    expect(heard).toEqual(["mouse 1", "mouse 3", "mouse 2", "mouse 0"]);
  });
});
