// Talk-key capture in the real host under Xvfb:
//  - wake-ups per second of the side-button poller thread with the side buttons off and on,
//    from its voluntary context switches (/proc/<pid>/task/<tid>/status), beside the whole host;
//  - time from an xdotool key press to the `talk-key` handler running in the document.
// Run: TALVANE_BUILD_DIR=<build> npx tsx bench/talk_keys.ts [presses]
import { spawn } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { startHost, type Host } from "../tests/support/node/host-process";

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
// host waits on poll, epoll or a futex.
async function pollerThread(pid: number): Promise<string> {
  const sleepers = new Map<string, number>();
  const samples = 40;
  for (let i = 0; i < samples; i++) {
    for (const tid of tasks(pid)) {
      let syscall = "";
      try {
        syscall = readFileSync(`/proc/${pid}/task/${tid}/syscall`, "utf8").split(" ")[0];
      } catch {
        continue;
      }
      if (syscall === CLOCK_NANOSLEEP || syscall === NANOSLEEP) sleepers.set(tid, (sleepers.get(tid) ?? 0) + 1);
    }
    await sleep(7);
  }
  const always = [...sleepers].filter(([, n]) => n >= samples * 0.9).map(([tid]) => tid);
  if (always.length !== 1) throw new Error(`expected one sleeping thread, found ${always.join(", ") || "none"}`);
  return always[0];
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

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const percentile = (values: number[], p: number) =>
  [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];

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
    console.log(
      `poller thread ${tid}: ${off.poller.toFixed(1)} wake-ups/s off, ${on.poller.toFixed(1)} on ` +
        "(its sleeps alone: 20 and 100; an active cycle also waits once for the X server's pointer reply)",
    );
    console.log(`whole host for comparison: ${off.host.toFixed(1)} /s off, ${on.host.toFixed(1)} /s on`);

    await host.evaluate(`(async () => {
      window.__pressedAt = [];
      await window.__TALVANE__.listen("talk-key", (e) => {
        if (e.payload[1]) window.__pressedAt.push(performance.timeOrigin + performance.now());
      });
    })()`);
    // One xdotool reading commands from its input as they come, so its start-up is not timed.
    const injector = spawn("xdotool", ["-"], { env: host.xserver.env, stdio: ["pipe", "ignore", "inherit"] });
    const send = (command: string) => injector.stdin.write(`${command}\n`);
    const latencies: number[] = [];
    try {
      for (let i = 0; i < presses; i++) {
        const sent = now();
        send("keydown --delay 0 ctrl+shift+r");
        let handled: number | undefined;
        while (handled === undefined) {
          handled = await host.evaluate<number | undefined>("window.__pressedAt.shift()");
          if (handled === undefined) await sleep(1);
        }
        latencies.push(handled - sent);
        send("keyup --delay 0 r");
        send("keyup --delay 0 ctrl+shift");
        await sleep(50);
      }
    } finally {
      injector.stdin.end();
    }
    console.log(
      `xdotool key press to talk-key handler in the document, ${presses} presses: ` +
        `median ${median(latencies).toFixed(2)} ms, 90th percentile ${percentile(latencies, 0.9).toFixed(2)} ms, ` +
        `max ${Math.max(...latencies).toFixed(2)} ms`,
    );
  } finally {
    await host.stop();
  }
}

await main();
