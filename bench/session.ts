// Voice session figures in Debian's Chromium, against the in-page room double:
//   - the cost of one tick's work (configure() runs the tick's route and mix) with eight received feeds;
//   - press-to-air: from configure() with a held talk key to the gate's `sending` report.
// Run: npx tsx bench/session.ts [runs]
import { launchChromium, MEDIA_FLAGS } from "../tests/support/node/chromium";
import { openSessionPage } from "../tests/support/node/pages";
import { invitationPasses } from "../tests/support/node/passes";

const runs = Number(process.argv[2] ?? 300);
const browser = await launchChromium(MEDIA_FLAGS);
// tsx names the functions it compiles with a helper the page lacks.
const page = await openSessionPage(
  browser,
  "window.__name = (f) => f; window.__TALVANE__ = {}; window.__talvaneTestSource = true;",
);

const figures = await page.evaluate(
  async ([runs, sam]) => {
    const T = (window as any).T;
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
    const probe = T.make("sam", 0, T.access(0, sam));
    const raised = await T.join("sam");
    if (raised) throw new Error(raised);
    const session = probe.session;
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
    session.close();
    return {
      tickMedian: median(tick),
      tickP95: p95(tick),
      airMedian: median(air),
      airP95: p95(air),
      quantum: (128 / probe.context.sampleRate) * 1000,
    };
  },
  [runs, await invitationPasses(0)] as const,
);

await browser.close();
const tickShare = figures.tickMedian / 1000 / 100;
console.log(
  `one tick (route + mix), 8 feeds: median ${figures.tickMedian.toFixed(1)} µs, p95 ${figures.tickP95.toFixed(1)} µs over ${runs} batches`,
);
console.log(`  share of the 100 ms tick period: ${(tickShare * 100).toFixed(3)} %`);
console.log(
  `press-to-air (configure to sending 1): median ${figures.airMedian.toFixed(2)} ms, p95 ${figures.airP95.toFixed(2)} ms over ${runs} presses`,
);
console.log(`  = ${(figures.airMedian / figures.quantum).toFixed(1)} render quanta of ${figures.quantum.toFixed(2)} ms`);
