import { spawn, type ChildProcess } from "node:child_process";
import { once } from "node:events";
import { stopProcess } from "./stop-process";

// A private X server for one test file, on a display number it picks itself.
export interface XServer {
  display: string;
  env: NodeJS.ProcessEnv;
  stop(): Promise<void>;
}

export interface XServerOptions {
  // Start openbox too, where focus or minimizing must behave as on a desktop.
  windowManager?: boolean;
  screen?: string;
}

export async function startXvfb(options: XServerOptions = {}): Promise<XServer> {
  // -noreset: a server resets when its last client leaves, and a client connecting meanwhile is
  // refused; the window manager's start, beside the probes that wait for it, met that.
  const server = spawn(
    "Xvfb",
    ["-displayfd", "3", "-screen", "0", options.screen ?? "1600x1000x24", "-nolisten", "tcp", "-noreset"],
    {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    },
  );
  const number = await new Promise<string>((resolve, reject) => {
    let text = "";
    const pipe = server.stdio[3] as NodeJS.ReadableStream;
    pipe.on("data", (chunk: Buffer) => {
      text += chunk.toString();
      if (text.includes("\n")) resolve(text.trim());
    });
    server.once("exit", (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  const display = `:${number}`;
  const env = { ...process.env, DISPLAY: display };
  let manager: ChildProcess | undefined;
  if (options.windowManager) {
    manager = spawn("openbox", ["--sm-disable"], { env, stdio: ["ignore", "ignore", "pipe"] });
    try {
      await waitForWindowManager(env, manager);
    } catch (error) {
      await stopProcess(manager);
      await stopProcess(server);
      throw error;
    }
  }
  return {
    display,
    env,
    async stop() {
      if (manager) await stopProcess(manager);
      await stopProcess(server);
    },
  };
}

// openbox announces itself on the root window once it manages windows. A deadline rather than a
// count of probes, generous for a busy 2-core machine where each probe's start alone can take a
// while; an openbox that ended says why at once.
async function waitForWindowManager(env: NodeJS.ProcessEnv, manager: ChildProcess): Promise<void> {
  let said = "";
  manager.stderr!.on("data", (chunk: Buffer) => (said += chunk.toString()));
  const deadline = Date.now() + 60_000;
  while (Date.now() < deadline) {
    if (manager.exitCode !== null || manager.signalCode !== null) {
      // Its last words may still be in the pipe when the exit is seen.
      if (!manager.stderr!.closed) await once(manager.stderr!, "close");
      throw new Error(`openbox ended (${manager.exitCode ?? manager.signalCode}): ${said}`);
    }
    const probe = spawn("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { env, stdio: ["ignore", "pipe", "ignore"] });
    let out = "";
    probe.stdout!.on("data", (chunk: Buffer) => (out += chunk.toString()));
    await once(probe, "exit");
    if (out.includes("window id")) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`openbox did not start in a minute: ${said}`);
}
