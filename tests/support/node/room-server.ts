// The lab's own room server, retired in favour of LiveKit's (livekit-server.ts).
import { spawn } from "node:child_process";
import WebSocket from "ws";

export interface RoomServer {
  url: string;
  pid: number;
  // Everything it printed, both streams.
  output(): string;
  exited: Promise<number | null>;
  // Ends it with the signal (SIGTERM by default) and resolves with its exit code.
  stop(signal?: NodeJS.Signals): Promise<number | null>;
}

// The start command refused to run or failed before listening.
export class RoomServerEnded extends Error {
  constructor(
    readonly code: number | null,
    readonly output: string,
  ) {
    super(`room server ended with ${code}: ${output}`);
  }
}

// The room server as its start command runs it, in a process of its own (node itself, not
// npx, so a kill reaches the server, with `node` options of its own), with only PATH and `env`
// as its environment. Resolves once it listens.
export function spawnRoomServer({
  args = ["--port", "0"],
  env = {},
  node = [],
}: { args?: string[]; env?: NodeJS.ProcessEnv; node?: string[] } = {}): Promise<RoomServer> {
  const child = spawn(process.execPath, [...node, "--import", "tsx", "lab/room-server/main.ts", ...args], {
    env: { PATH: process.env.PATH, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout!.on("data", (chunk) => (output += chunk));
  child.stderr!.on("data", (chunk) => (output += chunk));
  const exited = new Promise<number | null>((resolve) => child.once("exit", resolve));
  const stop = async (signal: NodeJS.Signals = "SIGTERM") => {
    if (child.exitCode === null && child.signalCode === null) child.kill(signal);
    return exited;
  };
  return new Promise((resolve, reject) => {
    void exited.then((code) => reject(new RoomServerEnded(code, output)));
    child.stdout!.on("data", () => {
      const found = /listening address="([^"]+)"/.exec(output);
      if (found) resolve({ url: found[1], pid: child.pid!, output: () => output, exited, stop });
    });
  });
}

// The HTTP status a WebSocket upgrade to the address gets: 101 when it opens.
export function upgradeStatus(address: string, options: WebSocket.ClientOptions = {}): Promise<number> {
  return new Promise((resolve) => {
    const ws = new WebSocket(address, options);
    ws.on("unexpected-response", (_req, res) => resolve(res.statusCode ?? 0));
    ws.on("open", () => (ws.close(), resolve(101)));
  });
}
