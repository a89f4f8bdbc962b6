import { readFileSync } from "node:fs";
import { launchChromium } from "../tests/support/chromium";
const html = readFileSync("dist/index.html", "utf8");
const variants: Record<string, string> = {
  full: html,
  nofont: html.replace(/url\(data:font\/woff2;base64,[^)]+\)/, "url(data:,)"),
};
const browser = await launchChromium();
for (const [name, body] of Object.entries(variants)) {
  const rows: number[][] = [];
  for (let i = 0; i < 7; i++) {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.addInitScript(() => {
      const w = window as any;
      w.__t = {};
      new MutationObserver((_, o) => {
        if (!document.querySelector(".shell")) return;
        w.__t.shell = performance.now();
        o.disconnect();
        requestAnimationFrame(() => (w.__t.raf = performance.now()));
      }).observe(document, { childList: true, subtree: true });
      document.addEventListener("DOMContentLoaded", () => (w.__t.dcl = performance.now()));
    });
    await page.route("http://b.test/**", (r) => r.fulfill({ status: 200, contentType: "text/html", body }));
    await page.goto("http://b.test/");
    await page.waitForTimeout(700);
    const t = await page.evaluate(() => {
      const w = window as any;
      const nav = performance.getEntriesByType("navigation")[0] as PerformanceNavigationTiming;
      return [nav.responseEnd, w.__t.dcl, w.__t.shell, w.__t.raf, performance.getEntriesByName("first-contentful-paint")[0]?.startTime];
    });
    rows.push(t.map((x: number) => Math.round(x)));
    await page.close();
  }
  console.log(name, "responseEnd dcl shell raf fcp", rows.sort((a, b) => a[4] - b[4])[3]);
}
await browser.close();
