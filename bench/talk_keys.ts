// Talk-key capture in the real host under Xvfb:
//  - wake-ups per second of the side-button poller thread with the side buttons off and on,
//    from its voluntary context switches (/proc/<pid>/task/<tid>/status), beside the whole host;
//  - time from an xdotool key press to the `talk-key` handler running in the document, with the
//    host's window focused and with another program focused.
// Run: TALVANE_BUILD_DIR=<build> npx tsx bench/talk_keys.ts [presses]
import { execFile, spawn } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { promisify } from "node:util";
import { nextPress, notePresses } from "../tests/support/node/host-events";
import { startHost, waitFor, type Host } from "../tests/support/node/host-process";
import { median, percentile } from "../tests/support/node/stats";

const run = promisify(execFile);
const presses = Number(process.argv[2] ?? 40);
const WINDOW_MS = 5000;
const CLOCK_NANOSLEEP = "230";
const NANOSLEEP = "35";

const now = () => performance.timeOrigin + performance.now();
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

function voluntarySwitches(pid: number, tid: string): number {
  const status = readFileSync(`/proc/${pid}/task/${tid}/status`, "utf8");
  return Number(/voluntary_ctxt_switches:\s+(\d+)/.exec(status)![1]);
}

function tasks(pid: number): string[] {
  return readdirSync(`/proc/${pid}/task`);
}

// The poller is the one thread that always waits in a plain sleep; every other thread of the
// host waits on poll, epoll or a futex. On a busy machine a sampling round can miss it (it was
// running, or not started yet), so a few rounds are tried.
async function pollerThread(pid: number): Promise<string> {
  let found: string[] = [];
  for (let round = 0; round < 5 && found.length !== 1; round++) found = await sleepingThreads(pid);
  if (found.length !== 1) throw new Error(`expected one sleeping thread, found ${found.join(", ") || "none"}`);
  return found[0];
}

async function sleepingThreads(pid: number): Promise<string[]> {
  const sleepers = new Map<string, number>();
  const samples = 40;
  for (let i = 0; i < samples; i++) {
    for (const tid of tasks(pid)) {
      let syscall: string;
      try {
        syscall = readFileSync(`/proc/${pid}/task/${tid}/syscall`, "utf8").split(" ")[0];
      } catch {
        continue;
      }
      if (syscall === CLOCK_NANOSLEEP || syscall === NANOSLEEP) sleepers.set(tid, (sleepers.get(tid) ?? 0) + 1);
    }
    await sleep(7);
  }
  return [...sleepers].filter(([, n]) => n >= samples * 0.9).map(([tid]) => tid);
}

async function perSecond(pid: number, tid: string): Promise<{ poller: number; host: number }> {
  // Threads come and go in the web view; one that ended between listing and reading counts 0.
  const switchesOf = (t: string) => {
    try {
      return voluntarySwitches(pid, t);
    } catch {
      return 0;
    }
  };
  const all = () => tasks(pid).reduce((sum, t) => sum + switchesOf(t), 0);
  const [p0, h0, t0] = [voluntarySwitches(pid, tid), all(), now()];
  await sleep(WINDOW_MS);
  const [p1, h1, t1] = [voluntarySwitches(pid, tid), all(), now()];
  const seconds = (t1 - t0) / 1000;
  return { poller: (p1 - p0) / seconds, host: (h1 - h0) / seconds };
}

async function bindings(host: Host, keys: string[], mouse: boolean): Promise<void> {
  await host.evaluate(`window.__TALVANE__.invoke("bindings", ${JSON.stringify({ keys, mouse })})`);
}

// Presses the radio chord again and again; prints the time from each xdotool press to the
// document's talk-key handler.
async function pressLatency(host: Host, label: string): Promise<void> {
  // One xdotool reading commands from its input as they come, so its start-up is not timed.
  const injector = spawn("xdotool", ["-"], { env: host.xserver.env, stdio: ["pipe", "ignore", "inherit"] });
  const send = (command: string) => injector.stdin.write(`${command}\n`);
  const latencies: number[] = [];
  try {
    for (let i = 0; i < presses; i++) {
      const sent = now();
      send("keydown --delay 0 ctrl+shift+r");
      latencies.push((await nextPress(host)) - sent);
      send("keyup --delay 0 r");
      send("keyup --delay 0 ctrl+shift");
      await sleep(50);
    }
  } finally {
    injector.stdin.end();
  }
  console.log(
    `xdotool key press to talk-key handler in the document, ${label}, ${presses} presses: ` +
      `median ${median(latencies).toFixed(2)} ms, 90th percentile ${percentile(latencies, 0.9).toFixed(2)} ms, ` +
      `max ${Math.max(...latencies).toFixed(2)} ms`,
  );
}

async function main(): Promise<void> {
  const host = await startHost({ windowManager: true });
  try {
    await host.windowId();
    const pid = host.process.pid!;
    const tid = await pollerThread(pid);

    await bindings(host, [], false);
    const off = await perSecond(pid, tid);
    await bindings(host, ["Ctrl+Shift+R", "Ctrl+Shift+B"], true);
    const on = await perSecond(pid, tid);
    // Its sleeps alone: 20 cycles a second off, 100 on; every other wake-up is a wait for the X server.
    console.log(
      `poller thread ${tid}: ${off.poller.toFixed(1)} wake-ups/s off, ${on.poller.toFixed(1)} on; ` +
        `against its sleeps alone (20 and 100): ${(off.poller / 20).toFixed(2)} and ${(on.poller / 100).toFixed(2)}`,
    );
    console.log(`whole host for comparison: ${off.host.toFixed(1)} /s off, ${on.host.toFixed(1)} /s on`);

    await notePresses(host);
    await pressLatency(host, "with the host's window focused");
    // Talk keys are for use while another program has the focus, as in a game.
    const other = spawn("xmessage", ["-title", "other-program", "Another program"], {
      env: host.xserver.env,
      stdio: "ignore",
    });
    try {
      const id = await waitFor(
        async () =>
          (
            await run("xdotool", ["search", "--onlyvisible", "--name", "^other-program$"], { env: host.xserver.env })
          ).stdout.trim(),
        "the other program's window",
      );
      await run("xdotool", ["windowactivate", "--sync", id], { env: host.xserver.env });
      await pressLatency(host, "with another program focused");
    } finally {
      other.kill();
    }
  } finally {
    await host.stop();
  }
}

await main();
