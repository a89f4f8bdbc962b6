// Writes PNGs of the Console, Mixer and Compact views (demo mode) and of the lobby (desktop mode
// with a stand-in host) at 1280x800, 760 and 600 px wide, into out/screenshots/ (not committed);
// also the browser client with its join bar and a host's connected card with the invite panel open.
// Builds the document in memory first. Run: npx tsx scripts/screenshots.ts
import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { build, type Rollup } from "vite";
import { launchChromium } from "../tests/support/node/chromium";
import { HostStandin } from "../tests/support/node/host-standin";

const outDir = fileURLToPath(new URL("../out/screenshots/", import.meta.url));
const widths = [1280, 760, 600];

async function documentHtml(): Promise<string> {
  const result = (await build({
    configFile: fileURLToPath(new URL("../vite.config.ts", import.meta.url)),
    logLevel: "silent",
    build: { write: false },
  })) as Rollup.RollupOutput;
  const html = result.output.find((file) => file.fileName === "index.html");
  if (!html || html.type !== "asset") throw new Error("the build made no index.html");
  return String(html.source);
}

async function open(page: Page, html: string, origin: string): Promise<void> {
  await page.route(`${origin}/**`, (route) => route.fulfill({ status: 200, contentType: "text/html", body: html }));
  await page.goto(`${origin}/`);
  await page.evaluate(() => document.fonts.ready);
}

const html = await documentHtml();
mkdirSync(outDir, { recursive: true });
const browser = await launchChromium();
try {
  for (const width of widths) {
    const context = await browser.newContext({ viewport: { width, height: 800 }, reducedMotion: "reduce" });
    const page = await context.newPage();
    await open(page, html, "http://demo.test");
    for (const view of ["Console", "Mixer", "Compact"]) {
      await page.getByRole("button", { name: view, exact: true }).click();
      await page.screenshot({ path: `${outDir}${view.toLowerCase()}-${width}.png`, fullPage: true });
      if (view === "Compact") await page.getByRole("button", { name: "Expand" }).click();
    }
    const lobby = await context.newPage();
    await HostStandin.install(lobby);
    await open(lobby, html, "http://desktop.test");
    await lobby.locator(".lobby").waitFor();
    await lobby.screenshot({ path: `${outDir}lobby-${width}.png`, fullPage: true });
    await lobby.getByRole("button", { name: "Host session" }).click();
    await lobby.screenshot({ path: `${outDir}lobby-host-${width}.png`, fullPage: true });
    await lobby.getByLabel("LiveKit server").fill("wss://friday.example.test");
    await lobby.getByLabel("API key").fill("APIfriday");
    await lobby.getByLabel("API secret").fill("s".repeat(40));
    await lobby.getByRole("button", { name: "Create private session" }).click();
    await lobby.getByText("Invite teammates").click();
    await lobby.screenshot({ path: `${outDir}connected-${width}.png`, fullPage: true });
    const client = await context.newPage();
    await open(client, html, "http://127.0.0.1:17883");
    await client.screenshot({ path: `${outDir}client-${width}.png`, fullPage: true });
    await context.close();
  }
  console.log(`screenshots in ${outDir}`);
} finally {
  await browser.close();
}
