// talvane.exe under wine with a stand-in for the WebView2 runtime (tests/tools/
// fake_webview2_runtime.cpp), registered where the runtime's updater registers the real one: the
// host finds and loads it, opens its window, sets up the web view, serves the document, answers
// the document's calls through the real dispatch, applies its origin rules and sends talk keys
// pressed in its window as host events. The stand-in plays the document and logs what the host
// does. It is built on the host's own interface declarations, so it cannot tell whether those
// match the real runtime's.
import { execFile, type ChildProcess } from "node:child_process";
import { statSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { waitFor } from "../../../support/node/host-process";
import { DIALOG_CLASS, readWindow } from "../../../support/node/window-reader";
import { runUnderWine, startUnderWine, windowsBuildDir, windowsProgram } from "../../../support/node/wine";
import { startXvfb, type XServer } from "../../../support/node/xvfb";

const run = promisify(execFile);
const prefix = () => join(windowsBuildDir(), "wine-fake-webview2");
const runtimeFolder = () => join(windowsBuildDir(), "fake-webview2", "120.0.2210.91");
const exe = windowsProgram("talvane.exe");
let xserver: XServer;

async function xdotool(...args: string[]): Promise<string> {
  return (await run("xdotool", args, { env: xserver.env })).stdout.trim();
}

interface Started {
  host: ChildProcess;
  log: string[];
  exit: Promise<number | null>;
  stderr: () => string;
}

function startHost(stand_in: { FAKE_WEBVIEW2_FAIL?: string; FAKE_WEBVIEW2_CRASH?: string } = {}): Started {
  const env = { ...xserver.env, ...stand_in };
  const host = startUnderWine(exe, { env, prefix: prefix() });
  const log: string[] = [];
  let stderr = "";
  createInterface({ input: host.stderr! }).on("line", (line) => {
    stderr += `${line}\n`;
    if (line.startsWith("fake-webview2: ")) log.push(line.slice("fake-webview2: ".length));
  });
  const exit = new Promise<number | null>((resolve) => host.on("exit", (code) => resolve(code)));
  return { host, log, exit, stderr: () => stderr };
}

beforeAll(async () => {
  xserver = await startXvfb({ windowManager: true });
  const registered = runUnderWine("reg", {
    prefix: prefix(),
    args: [
      "add",
      "HKCU\\Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
      "/v",
      "EBWebView",
      "/t",
      "REG_SZ",
      "/d",
      `Z:${runtimeFolder().replaceAll("/", "\\")}`,
      "/f",
      "/reg:32",
    ],
  });
  expect(registered.status, registered.stderr).toBe(0);
});

afterAll(async () => {
  await xserver?.stop();
});

describe("talvane.exe with a WebView2 runtime", () => {
  let started: Started;
  let window = "";
  beforeAll(async () => {
    started = startHost();
    await waitFor(async () => started.log.includes("document ready"), "the stand-in's document");
    // The stand-in then moves the window to a monitor of another scale and back.
    await waitFor(async () => started.log.some((line) => line.startsWith("client after the change back")), "the scale change");
    window = await waitFor(async () => xdotool("search", "--name", "^Talvane$"), "the host's window");
  });
  afterAll(() => started?.host.kill());

  it("creates the environment with its data folder, the browser switches and the runtime's version", () => {
    expect(started.log).toContain(
      String.raw`environment: runtime 0, data folder C:\users\root\AppData\Local\local.talvane.pilot`,
    );
    expect(started.log).toContain(
      "browser arguments --disable-background-timer-throttling --disable-renderer-backgrounding " +
        "--disable-backgrounding-occluded-windows --disable-features=IntensiveWakeUpThrottling",
    );
    expect(started.log).toContain("target version 120.0.2210.91");
  });

  it("opens a window titled Talvane, 1080 by 780 at 96 dots per inch, and fits the web view to it", async () => {
    // The window manager may still be applying the move back from the other scale.
    await expect
      .poll(async () => {
        const info = (await run("xwininfo", ["-id", window], { env: xserver.env })).stdout;
        return [Number(/Width: (\d+)/.exec(info)![1]), Number(/Height: (\d+)/.exec(info)![1])];
      })
      .toEqual([1080, 780]);
    expect(started.log).toContain("bounds 1080x780");
  });

  it("keeps the window at 420 by 500 or larger, and follows a change of scale with the web view", async () => {
    expect(started.log).toContain("minimum client size 420x500");
    const scaled = started.log.find((line) => line.startsWith("client after a change of scale "))!;
    const [width, height] = scaled.split(" ").at(-1)!.split("x").map(Number);
    expect(width).toBeGreaterThan(1080);
    expect(height).toBeGreaterThan(780);
    expect(started.log).toContain(`bounds ${width}x${height}`);
    expect(started.log).toContain("client after the change back 1080x780");
    // The web view's last resize is logged after the window's own report of the change back.
    await expect.poll(() => started.log.filter((line) => line.startsWith("bounds ")).at(-1)).toBe("bounds 1080x780");
  });

  it("sets the web view up before it loads the document: zoom keys off, every path served, the bridge script with the host's facts", () => {
    const setUp = [
      "zoom control 0",
      "resource filter https://talvane.example/* 0",
      "script for the host's origin only: yes, defines __TALVANE__: yes",
      'bridge facts: {"desktop":"windows"}',
      "navigate https://talvane.example/index.html",
    ];
    expect(started.log.filter((line) => setUp.includes(line))).toEqual(setUp);
  });

  it("fills in every placeholder of the bridge script", () => {
    expect(started.log).toContain("script placeholders left: none");
  });

  it("serves the whole document as HTML for every path of its origin", () => {
    const size = statSync(join(windowsBuildDir(), "ui", "index.html")).size;
    for (const path of ["index.html", "deep/path?query=1"]) {
      expect(started.log).toContain(
        `served https://talvane.example/${path}: 200 Content-Type: text/html; charset=utf-8 ${size} bytes <!doctype html>`,
      );
    }
  });

  it("keeps the web view to its own origin and gives the microphone to that origin only", () => {
    expect(started.log).toEqual(
      expect.arrayContaining([
        "navigation to https://talvane.example/index.html allowed",
        "navigation to https://evil.example/ cancelled",
        "new window handled by the host",
        "permission 1 for https://talvane.example/index.html: 1",
        "permission 2 for https://talvane.example/index.html: 2",
        "permission 1 for https://evil.example/: 2",
      ]),
    );
  });

  it("answers the document's calls through the dispatch and refuses calls from any other origin", () => {
    const answers = started.log.filter((line) => line.startsWith('message {"') && line.includes('"id"'));
    expect(answers.map((line) => JSON.parse(line.slice("message ".length)))).toEqual([
      { id: 1, ok: true, value: false },
      { id: 2, ok: false, error: "Command Local_lab not found" },
      { id: 3, ok: false, error: "Command local_lab not allowed by ACL" },
      {
        id: 4,
        ok: false,
        error: "invalid args `message` for command `diagnostic`: command diagnostic missing required key message",
      },
      { id: 5, ok: true, value: null },
    ]);
  });

  it("tells the web view each time its window moves, so that its pop-ups open where the window is", async () => {
    const heard = () => started.log.filter((line) => line === "parent window moved").length;
    const before = heard();
    await xdotool("windowmove", window, "150", "120");
    await expect.poll(heard, { timeout: 20_000 }).toBeGreaterThan(before);
  });

  it("sends side buttons and talk keys as host events, a release for a pair replaced while held, and ends with 0 on close", async () => {
    await xdotool("windowactivate", "--sync", window);
    const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
    // The first pair came with the side buttons on.
    await xdotool("mousemove", "--window", window, "200", "200");
    // The host samples the side buttons: each state is held until the document has heard it, so
    // a busy machine cannot make the press shorter than a sampling period.
    await xdotool("mousedown", "8");
    await waitFor(async () => started.log.includes('message {"event":"talk-mouse","payload":1}'), "the side button's press");
    await xdotool("mouseup", "8");
    await waitFor(async () => started.log.includes('message {"event":"talk-mouse","payload":0}'), "the side button's release");
    // The stand-in answers the first press by binding F8 and F9 instead, while F6 is still down.
    await xdotool("keydown", "F6");
    await waitFor(async () => started.log.includes('message {"id":6,"ok":true,"value":null}'), "the new pair");
    await xdotool("keyup", "F6");
    await pause(300);
    await xdotool("keydown", "F6");
    await xdotool("keyup", "F6");
    await pause(300);
    await xdotool("keydown", "F8");
    await pause(300);
    await xdotool("keyup", "F8");
    // The stand-in closes the window when it hears a release after the new pair's answer.
    expect(await started.exit).toBe(0);
    const heard = started.log.filter((line) => line.includes('"event"') || line.includes('"id":6'));
    expect(heard).toEqual([
      'message {"event":"talk-mouse","payload":1}',
      'message {"event":"talk-mouse","payload":0}',
      'message {"event":"talk-key","payload":[1,true]}',
      // The hold of the pair that went ends ahead of the answer; its key's later release and
      // press are no one's.
      'message {"event":"talk-key","payload":[1,false]}',
      'message {"id":6,"ok":true,"value":null}',
      'message {"event":"talk-key","payload":[1,true]}',
      'message {"event":"talk-key","payload":[1,false]}',
    ]);
    expect(
      started
        .stderr()
        .split("\n")
        .filter((line) => line && !line.startsWith("fake-webview2: ")),
    ).toEqual([]);
  });
});

describe("talvane.exe when the web view's processes end", () => {
  const documents = (log: string[]) => log.filter((line) => line === "document ready").length;

  it("tries a failed controller once more, reloads the document after its renderer ended and makes a new web view after the browser process ended", async () => {
    const started = startHost({ FAKE_WEBVIEW2_FAIL: "controller-once", FAKE_WEBVIEW2_CRASH: "rb" });
    try {
      await waitFor(async () => documents(started.log) === 3, "the third document");
      const steps = [
        "controller creation failed",
        "controller created",
        "renderer process ended",
        "reload",
        "browser process ended",
        "closed",
        "document ready",
      ];
      expect(
        started.log
          .filter((line) => steps.includes(line) || line.startsWith("environment: "))
          .map((line) => (line.startsWith("environment: ") ? "environment" : line)),
      ).toEqual([
        "environment",
        "controller creation failed",
        "environment",
        "controller created",
        "document ready",
        "renderer process ended",
        "reload",
        "document ready",
        "browser process ended",
        "closed",
        "environment",
        "controller created",
        "document ready",
      ]);
      // The document came back whole each time: served, and its calls answered.
      expect(started.log.filter((line) => line.startsWith("served https://talvane.example/index.html: 200"))).toHaveLength(3);
      expect(started.log.filter((line) => line === 'message {"id":1,"ok":true,"value":false}')).toHaveLength(3);
      expect(started.host.exitCode).toBeNull();
    } finally {
      started.host.kill();
    }
  });

  it("says so in the window when the renderer keeps ending or the web view cannot be made again", async () => {
    const table = [
      {
        standIn: { FAKE_WEBVIEW2_CRASH: "rrrr" },
        ends: 4,
        notice:
          "The console has stopped: WebView2's processes ended 4 times within a minute, and Talvane stopped " +
          "starting them again. Close Talvane and start it again.",
      },
      {
        standIn: { FAKE_WEBVIEW2_CRASH: "b", FAKE_WEBVIEW2_FAIL: "environment-again" },
        ends: 1,
        notice:
          "The console has stopped: WebView2 could not be started again (CreateCoreWebView2Environment failed: " +
          "0x80070005 Access denied.). Close Talvane and start it again.",
      },
    ];
    for (const { standIn, ends, notice } of table) {
      const started = startHost(standIn);
      try {
        await waitFor(async () => started.log.filter((line) => line.endsWith("process ended")).length === ends, "the last end");
        // The notice takes the web view's place once that is gone.
        const shown = await waitFor(async () => {
          const read = await readWindow("TalvaneMainWindow", "Talvane", { env: xserver.env, prefix: prefix() });
          return read.texts.length > 0 && read;
        }, "the notice");
        expect(shown.texts).toEqual([notice]);
        expect(started.host.exitCode).toBeNull();
      } finally {
        started.host.kill();
      }
    }
  });
});

describe("talvane.exe when the runtime fails", () => {
  const table = [
    ["entry", "Talvane desktop could not start: CreateWebViewEnvironmentWithOptionsInternal failed: 0x80070005"],
    ["environment", "Talvane start-up failed: CreateCoreWebView2Environment failed: 0x80070005"],
    ["controller", "Talvane start-up failed: CreateCoreWebView2Controller failed: 0x80070005"],
    ["script", "Talvane start-up failed: ICoreWebView2::AddScriptToExecuteOnDocumentCreated failed: 0x80070005"],
    ["navigate", "Talvane start-up failed: ICoreWebView2::Navigate failed: 0x80070005"],
  ];
  it("ends with 101 and a report naming the call that failed, on standard error and in a message box", async () => {
    for (const [step, report] of table) {
      const started = startHost({ FAKE_WEBVIEW2_FAIL: step });
      const box = await readWindow(DIALOG_CLASS, "Talvane", { env: xserver.env, prefix: prefix(), press: "OK" });
      expect(await started.exit, step).toBe(101);
      const own = started
        .stderr()
        .split("\n")
        .filter((line) => line && !line.startsWith("fake-webview2: "));
      expect(own, step).toHaveLength(1);
      expect(own[0].startsWith(report), `${step}: ${own[0]}`).toBe(true);
      expect(box, step).toEqual({ texts: [own[0].trimEnd()], buttons: ["OK"] });
      // A controller is tried once more, from a new environment, before it counts as failed.
      if (step === "controller") expect(started.log.filter((line) => line === "controller creation failed")).toHaveLength(2);
    }
  });
});
