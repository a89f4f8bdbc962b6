import { execFileSync } from "node:child_process";
import { afterAll, describe, expect, it } from "vitest";
import { makeNetns, type Netns } from "../support/node/netns.ts";

// scripts/lab as a user runs it, stopped the way a service manager stops it. It listens on the
// lab's fixed ports, so it runs in a network namespace of its own, whose process list also
// tells what it left behind.
let netns: Netns | undefined;

const pidsIn = (ns: Netns) => execFileSync("ip", ["netns", "pids", ns.name], { encoding: "utf8" }).split("\n").filter(Boolean);
const listening = (ns: Netns, port: number) => {
  try {
    execFileSync("ip", ["netns", "exec", ns.name, "bash", "-c", `exec 3<>/dev/tcp/127.0.0.1/${port}`], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
};

afterAll(() => {
  if (!netns) return;
  for (const pid of pidsIn(netns)) process.kill(Number(pid), "SIGKILL");
  netns.close();
});

describe("scripts/lab", () => {
  it("stops the room server and the seat service it started when it is sent SIGTERM", { timeout: 240000 }, async () => {
    netns = makeNetns();
    const script = netns.spawn("scripts/lab", [], { stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    script.stdout!.on("data", (chunk) => (output += chunk));
    script.stderr!.on("data", (chunk) => (output += chunk));
    const exited = new Promise<void>((resolve) => script.once("exit", () => resolve()));
    const end = Date.now() + 200000;
    while (!(listening(netns, 17880) && listening(netns, 17883)) && Date.now() < end && script.exitCode === null) {
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
    expect(listening(netns, 17880) && listening(netns, 17883), output).toBe(true);

    script.kill("SIGTERM");
    await exited;
    // Whatever the script started has had a moment to go.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    expect(listening(netns, 17880)).toBe(false);
    expect(listening(netns, 17883)).toBe(false);
    expect(pidsIn(netns)).toEqual([]);
  });
});
