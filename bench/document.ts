// The built document's size (raw and brotli, quality 11) against the reference build, the time to
// first render in Chromium (demo mode, served from memory), and where the main thread spends it
// up to the first contentful paint (from a trace of some further loads, which tracing slows).
// Run: npx tsx bench/document.ts
import { fileURLToPath } from "node:url";
import { brotliCompressSync, constants } from "node:zlib";
import type { Browser, Page } from "playwright-core";
import { build, type Rollup } from "vite";
import { launchChromium } from "../tests/support/node/chromium";
import { median } from "../tests/support/node/stats";

const reference = { raw: 1_144_445, brotli: 322_084 };
const runs = 15;
const tracedRuns = 5;

const result = (await build({
  configFile: fileURLToPath(new URL("../vite.config.ts", import.meta.url)),
  logLevel: "silent",
  build: { write: false },
})) as Rollup.RollupOutput;
const asset = result.output.find((file) => file.fileName === "index.html");
if (!asset || asset.type !== "asset") throw new Error("the build made no index.html");
const html = Buffer.from(asset.source);
const brotli = brotliCompressSync(html, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;

const FCP = `new Promise((resolve) => {
  const read = () => performance.getEntriesByName("first-contentful-paint")[0];
  const wait = () => (read() ? resolve(read().startTime) : setTimeout(wait, 20));
  wait();
})`;

async function load(browser: Browser): Promise<Page> {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.route("http://bench.test/**", (route) => route.fulfill({ status: 200, contentType: "text/html", body: html }));
  return page;
}

interface TraceEvent {
  name: string;
  ph: string;
  ts: number;
  dur?: number;
  tid: number;
}

// The main thread's time, up to the first contentful paint, in the phases of a document's start.
// The script is compiled while the HTML is parsed; parsing is counted without it.
const PHASES = {
  "HTML parsing": "ParseHTML",
  "script compile": "v8.compileModule",
  "module evaluation": "v8.evaluateModule",
  style: "UpdateLayoutTree",
  layout: "Layout",
} as const;

async function phases(browser: Browser): Promise<Record<keyof typeof PHASES, number>> {
  const page = await load(browser);
  const cdp = await page.context().newCDPSession(page);
  const events: TraceEvent[] = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...(value as unknown as TraceEvent[])));
  const complete = new Promise((done) => cdp.once("Tracing.tracingComplete", done));
  await cdp.send("Tracing.start", {
    categories: "devtools.timeline,v8.execute,blink,blink.user_timing,loading",
    transferMode: "ReportEvents",
  });
  await page.goto("http://bench.test/");
  await page.evaluate(FCP);
  await cdp.send("Tracing.end");
  await complete;
  await page.close();
  const main = events.find((e) => e.name === "ParseHTML")?.tid;
  const paint = events.find((e) => e.name === "firstContentfulPaint");
  if (!paint) throw new Error("the trace holds no first contentful paint");
  const before = events.filter((e) => e.tid === main && e.ph === "X" && e.dur && e.ts < paint.ts);
  const total = (name: string) => before.filter((e) => e.name === name).reduce((sum, e) => sum + e.dur! / 1000, 0);
  const compileInParse = before
    .filter((e) => e.name === "v8.compileModule")
    .filter((c) => before.some((p) => p.name === "ParseHTML" && p.ts <= c.ts && c.ts + c.dur! <= p.ts + p.dur!))
    .reduce((sum, e) => sum + e.dur! / 1000, 0);
  const figures = Object.fromEntries(Object.entries(PHASES).map(([phase, name]) => [phase, total(name)]));
  figures["HTML parsing"] -= compileInParse;
  return figures as Record<keyof typeof PHASES, number>;
}

const kb = (n: number) => `${n.toLocaleString("en")} bytes`;
console.log(
  `document raw     ${kb(html.length)}  (reference ${kb(reference.raw)}, ratio ${(html.length / reference.raw).toFixed(3)})`,
);
console.log(
  `document brotli  ${kb(brotli)}  (reference ${kb(reference.brotli)}, ratio ${(brotli / reference.brotli).toFixed(3)})`,
);

const browser = await launchChromium();
try {
  const shell: number[] = [];
  const paint: number[] = [];
  const received: number[] = [];
  for (let run = 0; run < runs; run++) {
    const page = await load(browser);
    // Marks the moment the console's shell first appears, relative to navigation start.
    await page.addInitScript(() => {
      new MutationObserver((_, observer) => {
        if (!document.querySelector(".shell")) return;
        performance.mark("shell");
        observer.disconnect();
      }).observe(document, { childList: true, subtree: true });
    });
    await page.goto("http://bench.test/");
    await page.locator(".shell h1").waitFor();
    const [shellAt, paintAt, receivedAt] = await page.evaluate(async () => {
      await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 50)));
      return [
        performance.getEntriesByName("shell")[0]?.startTime ?? NaN,
        performance.getEntriesByName("first-contentful-paint")[0]?.startTime ?? NaN,
        (performance.getEntriesByType("navigation")[0] as PerformanceNavigationTiming).responseEnd,
      ];
    });
    shell.push(shellAt);
    paint.push(paintAt);
    received.push(receivedAt);
    await page.close();
  }
  console.log(`first render     after navigation start (median of ${runs}, Chromium ${browser.version()}):`);
  console.log(
    `                 document received ${median(received).toFixed(1)} ms, shell in the DOM ${median(shell).toFixed(1)} ms, first contentful paint ${median(paint).toFixed(1)} ms`,
  );
  const traced: Record<string, number[]> = {};
  for (let run = 0; run < tracedRuns; run++)
    for (const [phase, ms] of Object.entries(await phases(browser))) (traced[phase] ??= []).push(ms);
  console.log(
    `main thread      before first paint (median of ${tracedRuns} traced loads): ` +
      Object.entries(traced)
        .map(([phase, ms]) => `${phase} ${median(ms).toFixed(1)} ms`)
        .join(", "),
  );
} finally {
  await browser.close();
}
