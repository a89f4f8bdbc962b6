import { spawn, type ChildProcess } from "node:child_process";
import { connect } from "node:net";
import { resolve } from "node:path";

export const buildDir = resolve(process.env.TALVANE_BUILD_DIR ?? "build");

export interface RunningLab {
  process: ChildProcess;
  origin: string;
  log(): string;
  stop(): Promise<void>;
}

function portOpen(port: number): Promise<boolean> {
  return new Promise((done) => {
    const socket = connect({ host: "127.0.0.1", port });
    socket.once("connect", () => (socket.destroy(), done(true)));
    socket.once("error", () => done(false));
  });
}

// Starts the built seat service and waits until it accepts connections.
export async function startLab(options: { port: number; args?: string[]; env?: NodeJS.ProcessEnv }): Promise<RunningLab> {
  const child = spawn(resolve(buildDir, "talvane-lab"), ["--port", String(options.port), ...(options.args ?? [])], {
    env: { PATH: process.env.PATH, ...options.env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let log = "";
  child.stdout!.on("data", (chunk) => (log += chunk));
  child.stderr!.on("data", (chunk) => (log += chunk));
  const exited = new Promise<void>((done) => child.once("exit", () => done()));
  for (let i = 0; i < 100 && !(await portOpen(options.port)); i++) {
    if (child.exitCode !== null) throw new Error(`talvane-lab ended: ${log}`);
    await new Promise((r) => setTimeout(r, 50));
  }
  return {
    process: child,
    origin: `http://127.0.0.1:${options.port}`,
    log: () => log,
    stop: async () => {
      if (child.exitCode === null) child.kill("SIGTERM");
      await exited;
    },
  };
}
