import { spawn, type ChildProcess } from "node:child_process";
import { chownSync, chmodSync, rmSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  closeWindow,
  freePort,
  hostEnv,
  hostExecutable,
  mainWindow,
  makeHome,
  startHost,
  waitFor,
} from "../../support/node/host-process";
import { listTargets } from "../../support/node/devtools";
import { commandLine, descendants } from "../../support/node/proc";
import { startXvfb, type XServer } from "../../support/node/xvfb";

// How the host starts and ends as a user starts it: its exit codes, its standard error and the
// switches its web engine runs with.
const isRoot = process.getuid?.() === 0;
const NOBODY = { uid: 65534, gid: 65534 };

let xserver: XServer;
beforeAll(async () => {
  xserver = await startXvfb({ windowManager: true });
});
afterAll(async () => {
  await xserver?.stop();
});

interface Launched {
  child: ChildProcess;
  stderr(): string;
  exited: Promise<{ code: number | null; signal: NodeJS.Signals | null }>;
  home: string;
}

// The host as a desktop starts it: no DevTools unless asked for, optionally as another user.
function launch(env: NodeJS.ProcessEnv = {}, user?: { uid: number; gid: number }, display = xserver): Launched {
  const home = makeHome();
  const environment = hostEnv(home, display.display, env);
  if (user) {
    for (const path of [home, `${home}/runtime`]) chownSync(path, user.uid, user.gid);
    chmodSync(home, 0o755);
  }
  const child = spawn(hostExecutable(), [], { env: environment, stdio: ["ignore", "ignore", "pipe"], ...user });
  let errors = "";
  child.stderr!.on("data", (chunk: Buffer) => (errors += chunk.toString()));
  const exited = new Promise<{ code: number | null; signal: NodeJS.Signals | null }>((done) =>
    child.once("exit", (code, signal) => done({ code, signal })),
  );
  void exited.then(() => rmSync(home, { recursive: true, force: true }));
  return { child, stderr: () => errors, exited, home };
}

// The web engine's helper processes (zygotes and what they fork), by their command lines.
function helpers(pid: number): string[][] {
  return descendants(pid)
    .map(commandLine)
    .filter((line): line is string[] => line?.some((a) => a.startsWith("--type=")) ?? false);
}

// A page of the host's origin is up in its DevTools list.
async function documentLoaded(port: number): Promise<boolean> {
  const targets = await listTargets(port);
  return targets.some((t) => t.type === "page" && t.url.startsWith("talvane://app"));
}

describe("a normal run", () => {
  // Chromium's own lines come and go with the timing of its GPU set-up on a new display, so a
  // few runs, each on a display of its own.
  it("starts, shows the document and closes with exit code 0 and nothing on standard error", async () => {
    for (let round = 0; round < 3; round++) {
      const desktop = await startXvfb({ windowManager: true });
      try {
        const host = launch({}, undefined, desktop);
        try {
          const id = await mainWindow(host.child.pid!, desktop);
          // Two seconds of the window shown, whose standard error counts: a slower machine only
          // gets less of the run into them, never a failure it would not have had.
          await new Promise((r) => setTimeout(r, 2000));
          await closeWindow(id, desktop, host.exited);
          expect(await host.exited).toEqual({ code: 0, signal: null });
          expect(host.stderr(), `run ${round + 1}`).toBe("");
        } finally {
          host.child.kill("SIGKILL");
        }
      } finally {
        await desktop.stop();
      }
    }
  });
});

describe("the web engine's switches", () => {
  it("holds the host's own switches on top of those the environment gives", async () => {
    const host = await startHost({ xserver, env: { QTWEBENGINE_CHROMIUM_FLAGS: "--use-fake-device-for-media-stream" } });
    try {
      const label = await host.evaluate(
        `navigator.mediaDevices.getUserMedia({ audio: true }).then((s) => { const l = s.getAudioTracks()[0].label; s.getTracks().forEach((t) => t.stop()); return l; })`,
      );
      expect(label).toMatch(/fake/i);
      const zygote = helpers(host.process.pid!).find((l) => l.includes("--type=zygote"))!;
      expect(zygote).toContain("--log-level=3");
      expect(zygote.includes("--no-sandbox")).toBe(isRoot);
    } finally {
      await host.stop();
    }
  });

  it.runIf(isRoot)("keep Chromium's sandbox on for an ordinary user", async () => {
    const port = await freePort();
    const host = launch({ QTWEBENGINE_REMOTE_DEBUGGING: String(port) }, NOBODY);
    try {
      await waitFor(() => documentLoaded(port), "the document");
      const lines = helpers(host.child.pid!);
      expect(lines.length).toBeGreaterThan(0);
      expect(lines.filter((l) => l.includes("--no-sandbox"))).toEqual([]);
    } finally {
      host.child.kill("SIGTERM");
      await host.exited;
    }
  });
});

describe("a web view that cannot be created", () => {
  it("ends the host with exit code 101 and the set-up failure report", async () => {
    const host = launch({ QTWEBENGINEPROCESS_PATH: "/nonexistent" });
    expect(await host.exited).toEqual({ code: 101, signal: null });
    expect(host.stderr()).toMatch(/^Talvane desktop could not create window main: .*\/nonexistent/s);
  });
});
