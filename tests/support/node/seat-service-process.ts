import { spawn, type ChildProcess } from "node:child_process";
import { resolve } from "node:path";
import { buildDir } from "./host-process";
import { LAB_KEY, LAB_SECRET } from "./passes.ts";

const START_MS = 5000;

export interface RunningLab {
  process: ChildProcess;
  origin: string;
  log(): string;
  stop(): Promise<void>;
}

// The seat service's environment in the tests: the test key pair, and no HOME, so that it never
// reads or makes the user's own key file.
export const seatServiceEnv = (): NodeJS.ProcessEnv => ({
  PATH: process.env.PATH,
  TALVANE_LAB_KEY: LAB_KEY,
  TALVANE_LAB_SECRET: LAB_SECRET,
});

// Starts the built seat service and waits for its own "console at" line, which it prints only
// once it holds the port; an answer on the port could come from some other process.
export async function startLab(options: { port: number; args?: string[]; env?: NodeJS.ProcessEnv }): Promise<RunningLab> {
  const child = spawn(resolve(buildDir(), "talvane-lab"), ["--port", String(options.port), ...(options.args ?? [])], {
    env: { ...seatServiceEnv(), ...options.env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let log = "";
  child.stdout!.on("data", (chunk) => (log += chunk));
  child.stderr!.on("data", (chunk) => (log += chunk));
  const exited = new Promise<void>((done) => child.once("exit", () => done()));
  const origin = `http://127.0.0.1:${options.port}`;
  const ready = `talvane-lab: console at ${origin}/\n`;
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
    await exited;
  };
  await new Promise<void>((done, fail) => {
    const timer = setTimeout(() => finish(new Error(`talvane-lab did not start in time: ${log}`)), START_MS);
    const check = () => log.includes(ready) && finish();
    const ended = () => finish(new Error(`talvane-lab ended: ${log}`));
    function finish(error?: Error) {
      clearTimeout(timer);
      child.stderr!.off("data", check);
      child.off("exit", ended);
      if (error) void stop().then(() => fail(error));
      else done();
    }
    child.stderr!.on("data", check);
    child.once("exit", ended);
  });
  return { process: child, origin, log: () => log, stop };
}
