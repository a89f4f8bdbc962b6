// Several private network namespaces on one private LAN, like machines on a switch: a hub
// namespace holds the bridge (and the clients), every member namespace has one veth on it
// with an address of its own. Nothing is routed anywhere else.
import { execFileSync, spawn, type ChildProcess, type SpawnOptions } from "node:child_process";
import { chmodSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const LAN_PREFIX = "10.78.0";

export interface Machine {
  netns: string;
  address: string;
  // Started in its own process group, so that `end` takes whatever it starts along.
  spawn(command: string, args: string[], options?: SpawnOptions): ChildProcess;
  // Runs a command there to its end and resolves with what it printed; rejects on a failure.
  run(command: string, args: string[], env?: NodeJS.ProcessEnv): Promise<string>;
  // An executable that runs `program` there with the arguments it is given (Playwright's
  // executablePath).
  wrapper(program: string): string;
}

export interface Lan {
  hub: Machine;
  machines: Machine[];
  close(): void;
}

const ip = (...args: string[]) => execFileSync("ip", args, { stdio: ["ignore", "ignore", "pipe"] });

function machine(netns: string, address: string, dir: string): Machine {
  const inside = (command: string, args: string[]) => ["netns", "exec", netns, command, ...args];
  return {
    netns,
    address,
    spawn: (command, args, options = {}) => spawn("ip", inside(command, args), { detached: true, ...options }),
    run: (command, args, env = { PATH: process.env.PATH }) =>
      new Promise((resolve, reject) => {
        const child = spawn("ip", inside(command, args), { env, stdio: ["ignore", "pipe", "pipe"] });
        let out = "";
        let err = "";
        child.stdout.on("data", (chunk) => (out += chunk));
        child.stderr.on("data", (chunk) => (err += chunk));
        child.once("exit", (code) => (code === 0 ? resolve(out) : reject(new Error(`${command} ended with ${code}: ${err}`))));
      }),
    wrapper(program) {
      const path = join(dir, `run-in-${netns}`);
      writeFileSync(path, `#!/bin/sh\nexec ip netns exec ${netns} ${program} "$@"\n`);
      chmodSync(path, 0o755);
      return path;
    },
  };
}

// The hub gets LAN_PREFIX.1; member i gets `hosts[i]` as its last byte.
export function makeLan(hosts: number[]): Lan {
  if (process.getuid?.() !== 0) throw new Error("private network namespaces need root (ip netns add)");
  const base = `tvl-${process.pid}-${Math.random().toString(36).slice(2, 7)}`;
  const names = [`${base}-hub`, ...hosts.map((host) => `${base}-${host}`)];
  const made: string[] = [];
  const close = () => {
    for (const name of made.splice(0)) ip("netns", "delete", name);
  };
  try {
    for (const name of names) {
      ip("netns", "add", name);
      made.push(name);
      ip("-n", name, "link", "set", "lo", "up");
    }
    const hub = names[0];
    ip("-n", hub, "link", "add", "lan", "type", "bridge");
    ip("-n", hub, "addr", "add", `${LAN_PREFIX}.1/24`, "dev", "lan");
    ip("-n", hub, "link", "set", "lan", "up");
    hosts.forEach((host, i) => {
      const member = names[i + 1];
      ip("-n", hub, "link", "add", `m${host}`, "type", "veth", "peer", "name", "eth0", "netns", member);
      ip("-n", hub, "link", "set", `m${host}`, "master", "lan", "up");
      ip("-n", member, "addr", "add", `${LAN_PREFIX}.${host}/24`, "dev", "eth0");
      ip("-n", member, "link", "set", "eth0", "up");
    });
  } catch (error) {
    close();
    throw error;
  }
  const dir = mkdtempSync(join(tmpdir(), "netns-lan-"));
  return {
    hub: machine(names[0], `${LAN_PREFIX}.1`, dir),
    machines: hosts.map((host, i) => machine(names[i + 1], `${LAN_PREFIX}.${host}`, dir)),
    close,
  };
}

// Ends a process started by Machine.spawn together with everything it started.
export function end(child: ChildProcess | undefined): Promise<void> {
  if (!child?.pid || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  const exited = new Promise<void>((resolve) => child.once("exit", () => resolve()));
  process.kill(-child.pid, "SIGKILL");
  return exited;
}
