// Drives one rtc-node-client.ts process, started inside a test's network namespace.
import type { ChildProcess } from "node:child_process";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import type { Netns } from "./netns.ts";
import type { Command, Hearing } from "./rtc-node-client.ts";

export type { Hearing };

export interface RustClient {
  // Room events in arrival order ("connected Sam", "name Sam Blue Two", ...).
  events: string[];
  join(url: string, token: string): Promise<void>;
  // Publishes a tone in bursts; resolves with the time the publication took.
  publish(frequency?: number): Promise<{ ms: number }>;
  rename(name: string, metadata: string): Promise<void>;
  remote(): Promise<{ identity: string; name: string; metadata: string }[]>;
  hearing(): Promise<Record<string, Hearing>>;
  leave(): Promise<void>;
  // Ends the process if it is still running.
  kill(): Promise<void>;
  output(): string;
}

const script = fileURLToPath(new URL("./rtc-node-client.ts", import.meta.url));

export function startRustClient(netns: Netns): RustClient {
  const child: ChildProcess = netns.spawn(process.execPath, ["--import", "tsx", script], {
    detached: true,
    stdio: ["pipe", "pipe", "pipe"],
    env: { PATH: process.env.PATH },
  });
  const events: string[] = [];
  const waiting = new Map<number, { resolve: (value: unknown) => void; reject: (error: Error) => void }>();
  let output = "";
  let next = 0;
  const exited = new Promise<void>((resolve) => child.once("exit", () => resolve()));
  void exited.then(() => {
    for (const { reject } of waiting.values()) reject(new Error(`client ended: ${output}`));
    waiting.clear();
  });
  child.stderr!.on("data", (chunk) => (output += chunk));
  createInterface({ input: child.stdout! }).on("line", (line) => {
    let message: { id?: number; ok?: unknown; error?: string; event?: string };
    try {
      message = JSON.parse(line);
    } catch {
      output += `${line}\n`;
      return;
    }
    if (message.event !== undefined) events.push(message.event);
    if (message.id === undefined) return;
    const pending = waiting.get(message.id);
    waiting.delete(message.id);
    if (message.error !== undefined) pending?.reject(new Error(message.error));
    else pending?.resolve(message.ok);
  });

  const request = <T>(command: Command): Promise<T> => {
    const id = (next += 1);
    return new Promise<T>((resolve, reject) => {
      waiting.set(id, { resolve: resolve as (value: unknown) => void, reject });
      child.stdin!.write(`${JSON.stringify({ id, ...command })}\n`);
    });
  };

  return {
    events,
    join: (url, token) => request({ op: "join", url, token }),
    publish: (frequency = 440) => request({ op: "publish", frequency }),
    rename: (name, metadata) => request({ op: "rename", name, metadata }),
    remote: () => request({ op: "remote" }),
    hearing: () => request({ op: "hearing" }),
    async leave() {
      await request({ op: "leave" });
      await exited;
    },
    async kill() {
      if (child.exitCode === null && child.signalCode === null) process.kill(-child.pid!, "SIGKILL");
      await exited;
    },
    output: () => output,
  };
}
