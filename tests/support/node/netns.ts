// A private network namespace for tests that must see everything a program sends: loopback
// plus one veth pair (both ends inside) with an address of its own (so WebRTC stacks that leave loopback
// out of ICE still have a host candidate), and no route anywhere else.
import { execFileSync, spawn, type ChildProcess, type SpawnOptions } from "node:child_process";
import { chmodSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export interface Netns {
  name: string;
  // The veth address, the namespace's only one besides loopback.
  address: string;
  spawn(command: string, args: string[], options?: SpawnOptions): ChildProcess;
  // An executable that runs `program` inside the namespace with the arguments it is given,
  // for tools that take a program path (Playwright's executablePath).
  wrapper(program: string): string;
  close(): void;
}

const ip = (...args: string[]) => execFileSync("ip", args, { stdio: ["ignore", "ignore", "pipe"] });

export function makeNetns(address = "10.77.0.1"): Netns {
  if (process.getuid?.() !== 0) throw new Error("a private network namespace needs root (ip netns add)");
  const name = `talvane-test-${process.pid}-${Math.random().toString(36).slice(2, 8)}`;
  ip("netns", "add", name);
  try {
    ip("-n", name, "link", "set", "lo", "up");
    ip("-n", name, "link", "add", "test0", "type", "veth", "peer", "name", "test1");
    ip("-n", name, "link", "set", "test1", "up");
    ip("-n", name, "addr", "add", `${address}/32`, "dev", "test0");
    ip("-n", name, "link", "set", "test0", "up");
  } catch (error) {
    ip("netns", "delete", name);
    throw error;
  }
  const dir = mkdtempSync(join(tmpdir(), "netns-"));
  return {
    name,
    address,
    spawn: (command, args, options = {}) => spawn("ip", ["netns", "exec", name, command, ...args], options),
    wrapper(program) {
      const path = join(dir, "run-in-netns");
      writeFileSync(path, `#!/bin/sh\nexec ip netns exec ${name} ${program} "$@"\n`);
      chmodSync(path, 0o755);
      return path;
    },
    close: () => ip("netns", "delete", name),
  };
}
