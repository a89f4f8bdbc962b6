// Voice session figures in Debian's Chromium, against the in-page room double:
//   - the cost of one tick's work (configure() runs the tick's route and mix) with eight received feeds;
//   - press-to-air: from configure() with a held talk key to the gate's `sending` report;
//   - what the audio context's callback period costs: wake-ups per second and CPU of all of
//     Chromium's threads with a live session idling on voice activation.
// Each figure is taken for the session as built and for a peer, the same session on an audio
// context with the platform's default latency hint, side by side in one run.
// Run: npx tsx bench/session.ts [presses]
import type { Browser } from "playwright-core";
import { launchChromium, MEDIA_FLAGS } from "../tests/support/node/chromium";
import { openSessionPage } from "../tests/support/node/pages";
import { invitationPasses } from "../tests/support/node/passes";
import { descendants } from "../tests/support/node/proc";
import { threadsCost } from "./support/cpu";

const runs = Number(process.argv[2] ?? 300);
const IDLE_MS = 5000;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

// tsx names the functions it compiles with a helper the page lacks.
const PAGE_INIT = "window.__name = (f) => f; window.__TALVANE__ = {}; window.__talvaneTestSource = true;";
// The peer: every audio context made without a latency hint, whatever the session asks for.
const DEFAULT_HINT = `{ const Platform = AudioContext;
  window.AudioContext = class extends Platform {
    constructor(options) { const { latencyHint, ...rest } = options ?? {}; super(rest); }
  }; }`;

interface Figures {
  tickMedian: number;
  tickP95: number;
  airMedian: number;
  airP95: number;
  // The context's callback period, in ms.
  period: number;
  quantum: number;
  wakeups: number;
  cpu: number;
}

// Chromium's processes: every descendant of this one but tsx's esbuild service.
const browserProcesses = () => descendants(process.pid, (name) => name === "esbuild");

async function idleCost(): Promise<{ wakeups: number; cpu: number }> {
  return threadsCost(browserProcesses, IDLE_MS);
}

// One session per browser, so the idle figures see only its own audio threads.
async function measure(init: string): Promise<Figures> {
  const browser: Browser = await launchChromium(MEDIA_FLAGS);
  try {
    const page = await openSessionPage(browser, init);
    await page.evaluate(
      async (sam) => {
        const T = (window as any).T;
        const probe = T.make("sam", 0, T.access(0, sam));
        const raised = await T.join("sam");
        if (raised) throw new Error(raised);
        probe.session.configure(T.settings());
      },
      await invitationPasses(0),
    );
    await sleep(1000);
    const cost = await idleCost();
    const figures = await page.evaluate(async (runs) => {
      const T = (window as any).T;
      const probe = T.probes.sam;
      const session = probe.session;
      const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));
      const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
      const p95 = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length * 0.95)];

      // Eight voices spread over Sam's three rooms, every one speaking.
      const voices: [string, string][] = [
        ["s-a", "seat2"],
        ["s-a", "seat3"],
        ["s-a", "seat4"],
        ["s-radio", "seat1"],
        ["s-all", "seat1"],
        ["s-all", "seat5"],
        ["s-all", "seat6"],
        ["s-all", "seat7"],
      ];
      for (const [room, identity] of voices) T.speak(room, identity, 0.3, "", "sine");
      const mixed = T.settings({ priority: 1, levels: { 0: 80, 1: 100, 2: 60, Alex: 90 } });
      session.configure(mixed);
      await wait(500);
      const heard = T.feeds("sam").length;
      if (heard !== 8) throw new Error(`expected 8 feeds, got ${heard}`);

      // performance.now is coarse in a page, so ticks are timed in batches; the batches are spaced
      // like real ticks so the gain ramps do not pile up on one instant.
      const batch = 20;
      const tick: number[] = [];
      for (let k = 0; k < runs; k++) {
        const start = performance.now();
        for (let j = 0; j < batch; j++) session.configure(mixed);
        tick.push(((performance.now() - start) / batch) * 1000);
        await wait(10);
      }

      // Press-to-air, released to voice activation between presses.
      const air: number[] = [];
      const report = (value: number) =>
        new Promise<void>((resolve) => {
          probe.onState = (state: { sending: number }) => state.sending === value && resolve();
        });
      for (let k = 0; k < runs; k++) {
        const sent = report(1);
        const start = performance.now();
        session.configure(T.settings({ keys: { pad: "Mouse4" } }));
        await sent;
        air.push(performance.now() - start);
        const released = report(0);
        session.configure(T.settings());
        await released;
        await wait(Math.random() * 10);
      }
      const context: AudioContext = probe.context;
      session.close();
      return {
        tickMedian: median(tick),
        tickP95: p95(tick),
        airMedian: median(air),
        airP95: p95(air),
        period: context.baseLatency * 1000,
        quantum: (128 / context.sampleRate) * 1000,
      };
    }, runs);
    return { ...figures, ...cost };
  } finally {
    await browser.close();
  }
}

const built = await measure(PAGE_INIT);
const peer = await measure(PAGE_INIT + DEFAULT_HINT);

const ms = (value: number) => `${value.toFixed(2)} ms`;
for (const [name, f] of [
  ["session as built", built],
  ["peer, default latency hint", peer],
] as const) {
  console.log(`${name}: audio callback period ${ms(f.period)}`);
  console.log(
    `  one tick (route + mix), 8 feeds: median ${f.tickMedian.toFixed(1)} µs, p95 ${f.tickP95.toFixed(1)} µs over ${runs} batches` +
      ` (${((f.tickMedian / 1000 / 100) * 100).toFixed(3)} % of the 100 ms tick period)`,
  );
  console.log(
    `  press-to-air (configure to sending 1): median ${ms(f.airMedian)}, p95 ${ms(f.airP95)} over ${runs} presses` +
      ` = ${(f.airMedian / f.quantum).toFixed(1)} render quanta of ${ms(f.quantum)}, ${(f.airMedian / f.period).toFixed(2)} callback periods`,
  );
  console.log(
    `  live and idle: ${f.wakeups.toFixed(0)} wake-ups/s and ${(f.cpu * 100).toFixed(1)} % of a core over all of Chromium's threads`,
  );
}
console.log(
  `as built / peer: press-to-air median ${(built.airMedian / peer.airMedian).toFixed(2)}, p95 ${(built.airP95 / peer.airP95).toFixed(2)}; ` +
    `wake-ups ${(built.wakeups / peer.wakeups).toFixed(2)}, CPU ${(built.cpu / peer.cpu).toFixed(2)}`,
);
