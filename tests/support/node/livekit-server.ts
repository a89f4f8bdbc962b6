// LiveKit's own server, as scripts/setup builds it and scripts/lab runs it: the project's lab
// configuration, the test key pair in LIVEKIT_KEYS (never on the command line), and its three
// ports (signalling, ICE over TCP, ICE over UDP) chosen by the caller or free ones.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { createServer } from "node:net";
import { fileURLToPath } from "node:url";
import { LAB_KEY, LAB_SECRET } from "./passes.ts";

export const livekitServerPath = fileURLToPath(new URL("../../../.deps/livekit-server/livekit-server", import.meta.url));
export const livekitConfigPath = fileURLToPath(new URL("../../../lab/livekit/livekit.yaml", import.meta.url));

const START_MS = 20000;

export interface RoomServer {
  url: string;
  port: number;
  pid: number;
  // Everything it printed, both streams.
  output(): string;
  exited: Promise<number | null>;
  // Ends it with the signal (SIGTERM by default) and resolves with its exit code.
  stop(signal?: NodeJS.Signals): Promise<number | null>;
}

export class RoomServerEnded extends Error {
  constructor(
    readonly code: number | null,
    readonly output: string,
  ) {
    super(`livekit-server ended with ${code}: ${output}`);
  }
}

// A port nobody holds right now, for both TCP and UDP.
export async function freePort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as { port: number };
  await new Promise<void>((resolve) => server.close(() => resolve()));
  return port;
}

export interface RoomServerOptions {
  // Signalling port; the lab's own 17880 when absent is the caller's choice, so 0 picks a free one.
  port?: number;
  rtcTcpPort?: number;
  rtcUdpPort?: number;
  key?: string;
  secret?: string;
  // More settings as LIVEKIT_* variables (redis, node address), or a wrapper (strace, ip netns).
  env?: NodeJS.ProcessEnv;
  wrap?: string[];
  bind?: string;
  // YAML added to the lab configuration, for sections it leaves out (room timeouts).
  settings?: string;
  // Another configuration file in place of the lab's (a cluster node's).
  config?: string;
  // How to tell that the signalling address answers; by default a request from this process,
  // which cannot reach a server in another network namespace.
  probe?: (address: string) => Promise<void>;
}

// Resolves once the server has said it started and its signalling port answers.
export async function spawnRoomServer(options: RoomServerOptions = {}): Promise<RoomServer> {
  const port = options.port || (await freePort());
  const tcp = options.rtcTcpPort || (await freePort());
  const udp = options.rtcUdpPort || (await freePort());
  const bind = options.bind ?? "127.0.0.1";
  const config = options.config ?? livekitConfigPath;
  const command = [
    ...(options.wrap ?? []),
    livekitServerPath,
    // The server reads its configuration from the file or, in its place, from LIVEKIT_CONFIG.
    ...(options.settings ? [] : ["--config", config]),
    ...(bind === "127.0.0.1" ? [] : ["--bind", bind]),
  ];
  const settings = options.settings ? { LIVEKIT_CONFIG: `${readFileSync(config, "utf8")}\n${options.settings}` } : {};
  const child = spawn(command[0], command.slice(1), {
    env: {
      PATH: process.env.PATH,
      HOME: process.env.HOME,
      LIVEKIT_KEYS: `${options.key ?? LAB_KEY}: ${options.secret ?? LAB_SECRET}`,
      LIVEKIT_PORT: String(port),
      LIVEKIT_RTC_TCP_PORT: String(tcp),
      UDP_PORT: String(udp),
      ...settings,
      ...options.env,
    },
    stdio: ["ignore", "pipe", "pipe"],
    detached: Boolean(options.wrap),
  });
  let output = "";
  child.stdout!.on("data", (chunk) => (output += chunk));
  child.stderr!.on("data", (chunk) => (output += chunk));
  const exited = new Promise<number | null>((resolve) =>
    child.once("exit", (code, signal) => resolve(code ?? (signal ? -1 : null))),
  );
  const stop = async (signal: NodeJS.Signals = "SIGTERM") => {
    if (child.exitCode === null && child.signalCode === null) {
      // A wrapper's whole group, so the server under it goes too.
      if (options.wrap) process.kill(-child.pid!, signal);
      else child.kill(signal);
    }
    return exited;
  };
  const url = `ws://${bind}:${port}`;
  await new Promise<void>((resolve, reject) => {
    const timer = setTimeout(() => void stop("SIGKILL").then(() => reject(new RoomServerEnded(null, output))), START_MS);
    void exited.then((code) => (clearTimeout(timer), reject(new RoomServerEnded(code, output))));
    const look = () => {
      if (!output.includes("starting LiveKit server")) return;
      clearTimeout(timer);
      child.stderr!.off("data", look);
      child.stdout!.off("data", look);
      void (options.probe ?? answers)(`http://${bind}:${port}/`).then(resolve, reject);
    };
    child.stdout!.on("data", look);
    child.stderr!.on("data", look);
  });
  return { url, port, pid: child.pid!, output: () => output, exited, stop };
}

// The same wait, as a script for where this process cannot reach (another network namespace):
// `node -e ANSWERS_SCRIPT <address>` ends with 0 once the address answers.
export const ANSWERS_SCRIPT = `
const end = Date.now() + ${START_MS};
const ask = () => fetch(process.argv[1]).then(() => process.exit(0), () => Date.now() > end ? process.exit(1) : setTimeout(ask, 100));
ask();
`;

// The server says it starts before its listener is up; wait for the first answer.
async function answers(address: string): Promise<void> {
  const end = Date.now() + START_MS;
  for (;;) {
    try {
      await fetch(address);
      return;
    } catch (error) {
      if (Date.now() > end) throw error;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
}
