import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { waitFor } from "./host-process";
import { stopProcess } from "./stop-process";
import type { XServer } from "./xvfb";

// A Wayland desktop for one test file: Debian's weston on its headless backend, with Xwayland
// for X clients. Its `env` names both displays and says the session is Wayland, as a desktop
// session does to the programs it starts.
export interface WaylandDesktop extends XServer {
  // The Wayland socket, an absolute path.
  wayland: string;
}

export async function startWeston(): Promise<WaylandDesktop> {
  const runtime = mkdtempSync(join(tmpdir(), "talvane-weston-"));
  const log = join(runtime, "weston.log");
  const server = spawn(
    "weston",
    ["--backend=headless-backend.so", "--socket=wayland-talvane", "--xwayland", "--idle-time=0", `--log=${log}`],
    { env: { PATH: process.env.PATH, XDG_RUNTIME_DIR: runtime }, stdio: "ignore" },
  );
  const wayland = join(runtime, "wayland-talvane");
  // Weston names the X display once its Xwayland listens; Xwayland itself starts with its first client.
  const display = await waitFor(async () => {
    if (server.exitCode !== null) throw new Error(`weston ended with ${server.exitCode}`);
    const found = existsSync(log) && /xserver listening on display (:\d+)/.exec(readFileSync(log, "utf8"));
    return found && existsSync(wayland) ? found[1] : undefined;
  }, "weston and its X display");
  return {
    display,
    wayland,
    env: { ...process.env, DISPLAY: display, WAYLAND_DISPLAY: wayland, XDG_SESSION_TYPE: "wayland" },
    async stop() {
      await stopProcess(server);
      rmSync(runtime, { recursive: true, force: true });
    },
  };
}
