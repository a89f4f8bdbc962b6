// A PulseAudio server for the host's benchmarks, as a desktop with a sound server has: on a
// socket in a folder of its own (no other program finds it), playing into a null sink.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { waitFor } from "../../tests/support/node/host-process.ts";
import { stopProcess } from "../../tests/support/node/stop-process.ts";

// The web engine's switch for an output buffer of one render quantum; it holds only with a
// sound server.
export const ONE_QUANTUM = "--audio-buffer-size=128";

// Undefined when `pulseaudio` is not installed. `env` points a host at it.
export async function startPulse(): Promise<{ env: NodeJS.ProcessEnv; stop(): Promise<void> } | undefined> {
  if (spawnSync("sh", ["-c", "command -v pulseaudio"]).status !== 0) return undefined;
  const dir = mkdtempSync(join(tmpdir(), "pulse-"));
  const socket = join(dir, "native");
  const server: ChildProcess = spawn(
    "pulseaudio",
    [
      "-n",
      "--daemonize=no",
      "--exit-idle-time=-1",
      "--use-pid-file=no",
      "--load=module-null-sink",
      `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`,
    ],
    { env: { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir, PULSE_RUNTIME_PATH: dir }, stdio: "ignore" },
  );
  await waitFor(async () => spawnSync("test", ["-S", socket]).status === 0, "the PulseAudio socket");
  return {
    env: { PULSE_SERVER: `unix:${socket}` },
    async stop() {
      await stopProcess(server, 5000);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
