import { execFile, spawn, type ChildProcess } from "node:child_process";
import { once } from "node:events";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import { DevToolsPage, listTargets, type PageTarget } from "./devtools";
import { stopProcess } from "./stop-process";
import { startXvfb, type XServer } from "./xvfb";

const run = promisify(execFile);

export const HOST_ORIGIN = "talvane://app";

export function buildDir(): string {
  return resolve(process.env.TALVANE_BUILD_DIR ?? "build");
}

export function hostExecutable(): string {
  return join(buildDir(), "talvane");
}

export interface HostExit {
  code: number | null;
  signal: NodeJS.Signals | null;
}

export interface Host {
  process: ChildProcess;
  xserver: XServer;
  port: number;
  // The temporary HOME; pass it to the next start to keep the web view's data.
  home: string;
  page: DevToolsPage;
  // Runs an expression in the host's page, awaiting promises; see DevToolsPage.evaluate.
  evaluate<T = unknown>(expression: string): Promise<T>;
  stderr(): string;
  exited: Promise<HostExit>;
  // The X window id of window "main".
  windowId(): Promise<string>;
  // Ends the host (if still running), its X server when the host started it, and its HOME
  // unless the caller handed one in.
  stop(): Promise<HostExit>;
}

export interface HostOptions {
  xserver?: XServer; // share a display; otherwise the host gets an Xvfb of its own
  windowManager?: boolean; // for an own Xvfb: run openbox there
  home?: string;
  env?: NodeJS.ProcessEnv;
}

export async function freePort(): Promise<number> {
  const server = createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const port = (server.address() as { port: number }).port;
  server.close();
  await once(server, "close");
  return port;
}

export function makeHome(): string {
  return mkdtempSync(join(tmpdir(), "talvane-home-"));
}

// The environment a user session would give: a display and XDG folders inside home.
export function hostEnv(home: string, display: string, extra: NodeJS.ProcessEnv = {}): NodeJS.ProcessEnv {
  const runtime = join(home, "runtime");
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  return {
    PATH: process.env.PATH,
    HOME: home,
    DISPLAY: display,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_RUNTIME_DIR: runtime,
    ...extra,
  };
}

async function waitForPage(port: number, exited: () => boolean): Promise<PageTarget> {
  for (let i = 0; i < 600; i++) {
    if (exited()) throw new Error("the host ended before its page appeared");
    try {
      const page = (await listTargets(port)).find((t) => t.type === "page" && t.url.startsWith(HOST_ORIGIN));
      if (page) return page;
    } catch {
      // The DevTools server is not up yet.
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("the host's page did not appear");
}

// Until `probe` gives a value, checked every 50 ms up to a deadline a slow, busy machine meets.
export async function waitFor<T>(
  probe: () => Promise<T | undefined | null | false>,
  what: string,
  deadlineMs = 30_000,
): Promise<T> {
  const deadline = Date.now() + deadlineMs;
  for (;;) {
    const value = await probe().catch(() => undefined);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The X window id of window "main" of the host process pid, once it shows.
export function mainWindow(pid: number, xserver: XServer): Promise<string> {
  return waitFor(async () => {
    const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--pid", String(pid), "--name", "^Talvane$"], {
      env: xserver.env,
    });
    return stdout.trim().split("\n")[0];
  }, "window main");
}

export async function startHost(options: HostOptions = {}): Promise<Host> {
  const ownServer = !options.xserver;
  const xserver = options.xserver ?? (await startXvfb({ windowManager: options.windowManager }));
  const ownHome = !options.home;
  const home = options.home ?? makeHome();
  const port = await freePort();
  const child = spawn(hostExecutable(), [], {
    env: hostEnv(home, xserver.display, { QTWEBENGINE_REMOTE_DEBUGGING: String(port), ...options.env }),
    stdio: ["ignore", "ignore", "pipe"],
  });
  let errors = "";
  child.stderr!.on("data", (chunk: Buffer) => (errors += chunk.toString()));
  const exited = new Promise<HostExit>((done) => child.once("exit", (code, signal) => done({ code, signal })));
  let ended = false;
  void exited.then(() => (ended = true));

  const cleanup = async () => {
    if (ownServer) await xserver.stop();
    if (ownHome) rmSync(home, { recursive: true, force: true });
  };
  let page: DevToolsPage;
  try {
    page = await DevToolsPage.open(await waitForPage(port, () => ended));
    // The target names the console's address while the empty first document, already
    // "complete", is still in place: wait for the console's own.
    await waitFor(
      () =>
        page.evaluate<boolean>(`location.href.startsWith(${JSON.stringify(HOST_ORIGIN)}) && document.readyState === "complete"`),
      "the document to load",
    );
  } catch (error) {
    child.kill("SIGKILL");
    await exited;
    await cleanup();
    throw new Error(`${(error as Error).message}\n${errors}`, { cause: error });
  }

  return {
    process: child,
    xserver,
    port,
    home,
    page,
    evaluate: (expression) => page.evaluate(expression),
    stderr: () => errors,
    exited,
    windowId: () => mainWindow(child.pid!, xserver),
    async stop() {
      page.close();
      await stopProcess(child, 5000);
      await cleanup();
      return exited;
    },
  };
}

// As a user closes the window: openbox's Alt+F4, which asks it politely, and again while the
// program is still running, since a press that came before openbox had the window is lost.
// Resolves with the exit, or throws after a minute.
export async function closeWindow(id: string, display: XServer, exited: Promise<HostExit>): Promise<HostExit> {
  let exit: HostExit | undefined;
  void exited.then((value) => (exit = value));
  const deadline = Date.now() + 60_000;
  while (!exit && Date.now() < deadline) {
    await run("xdotool", ["windowactivate", "--sync", id], { env: display.env, timeout: 10_000 }).catch(() => undefined);
    await run("xdotool", ["key", "alt+F4"], { env: display.env });
    for (let wait = 0; wait < 40 && !exit; wait++) await new Promise((r) => setTimeout(r, 50));
  }
  if (!exit) throw new Error("the window did not close on Alt+F4 in a minute");
  return exit;
}
