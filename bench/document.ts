// The built document's size (raw and brotli, quality 11) against the reference build, and the
// time to first render in Chromium (demo mode, served from memory). Run: npx tsx bench/document.ts
import { fileURLToPath } from "node:url";
import { brotliCompressSync, constants } from "node:zlib";
import { build, type Rollup } from "vite";
import { launchChromium } from "../tests/support/node/chromium";
import { median } from "../tests/support/node/stats";

const reference = { raw: 1_144_445, brotli: 322_084 };
const runs = 15;

const result = (await build({
  configFile: fileURLToPath(new URL("../vite.config.ts", import.meta.url)),
  logLevel: "silent",
  build: { write: false },
})) as Rollup.RollupOutput;
const asset = result.output.find((file) => file.fileName === "index.html");
if (!asset || asset.type !== "asset") throw new Error("the build made no index.html");
const html = Buffer.from(asset.source);
const brotli = brotliCompressSync(html, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;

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
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    // Marks the moment the console's shell first appears, relative to navigation start.
    await page.addInitScript(() => {
      new MutationObserver((_, observer) => {
        if (!document.querySelector(".shell")) return;
        performance.mark("shell");
        observer.disconnect();
      }).observe(document, { childList: true, subtree: true });
    });
    await page.route("http://bench.test/**", (route) => route.fulfill({ status: 200, contentType: "text/html", body: html }));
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
} finally {
  await browser.close();
}
