// Writes PNGs of what the window shows (not the whole page) at 1080x780, 760x780, 600x780 and
// 420x500 into out/screenshots/ (not committed): the Console, Mixer and Compact views of the
// browser client (its join bar) and of the desktop window in the local lab and while hosting
// (stand-in host, audio devices open), the lobby's two tabs, the lobby with an error, the
// connected card with the invite panel open, and the player's settings (the rejoin offer, the
// remember choice, the talk settings with the mic check, a shortcut being recorded). Builds the
// document in memory first. When the host is built (build/talvane), also the desktop window
// itself under Xvfb, in its own engine: the lobby, then hosting, in each view (host-*.png).
// Run: npx tsx scripts/screenshots.ts
import { execFile } from "node:child_process";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { promisify } from "node:util";
import { fileURLToPath } from "node:url";
import type { Browser, Page } from "playwright-core";
import { build, type Rollup } from "vite";
import { launchChromium, MEDIA_FLAGS } from "../tests/support/node/chromium";
import { HostStandin, signInvites } from "../tests/support/node/host-standin";
import { hostExecutable, startHost, waitFor, type Host } from "../tests/support/node/host-process";
import { windowSizes } from "../tests/support/page/fit";

const outDir = fileURLToPath(new URL("../out/screenshots/", import.meta.url));
const views = ["Console", "Mixer", "Compact"] as const;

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

const html = await documentHtml();

// The browser client at the lab's address, or the desktop window with a stand-in host.
async function open(browser: Browser, width: number, height: number, desktop?: { lab: boolean }): Promise<Page> {
  const context = await browser.newContext({ viewport: { width, height }, reducedMotion: "reduce" });
  const page = await context.newPage();
  if (desktop) await HostStandin.install(page, { local_lab: () => desktop.lab });
  await openAt(page, desktop ? "http://desktop.test" : "http://127.0.0.1:17883");
  return page;
}

async function openAt(page: Page, origin: string): Promise<void> {
  await page.route(`${origin}/**`, (route) => route.fulfill({ status: 200, contentType: "text/html", body: html }));
  await page.goto(`${origin}/`);
  await page.evaluate(() => document.fonts.ready);
}

async function hostSession(page: Page): Promise<void> {
  await page.getByRole("button", { name: "Host session" }).click();
  await page.getByLabel("LiveKit server").fill("wss://friday.example.test");
  await page.getByLabel("API key").fill("APIfriday");
  await page.getByLabel("API secret").fill("s".repeat(40));
  await page.getByRole("button", { name: "Create private session" }).click();
}

async function eachView(page: Page, name: string, suffix: string): Promise<void> {
  for (const view of views) {
    await page.getByRole("button", { name: view, exact: true }).click();
    await page.screenshot({ path: `${outDir}${name}-${view.toLowerCase()}-${suffix}.png` });
    if (view === "Compact") await page.getByRole("button", { name: "Expand" }).click();
  }
}

// The real desktop window, driven through its DevTools page and sized through X.
async function hostShots(): Promise<void> {
  const flags = process.getuid?.() === 0 ? "--no-sandbox" : "";
  const host: Host = await startHost({ env: { QTWEBENGINE_CHROMIUM_FLAGS: flags } });
  try {
    const id = await host.windowId();
    const settle = "new Promise((r) => requestAnimationFrame(() => setTimeout(r, 100)))";
    const click = (selector: string, text: string) =>
      host.evaluate(`(async () => {
        [...document.querySelectorAll(${JSON.stringify(selector)})].find((b) => b.textContent.trim() === ${JSON.stringify(text)}).click();
        await ${settle};
      })()`);
    const shot = async (name: string) => {
      await host.evaluate(`${settle}`);
      const { data } = await host.page.send<{ data: string }>("Page.captureScreenshot", { format: "png" });
      writeFileSync(`${outDir}host-${name}.png`, Buffer.from(data, "base64"));
    };
    const resize = async (width: number, height: number) => {
      await promisify(execFile)("xdotool", ["windowsize", "--sync", id, String(width), String(height)], {
        env: host.xserver.env,
      });
      await waitFor(() => host.evaluate<boolean>(`innerWidth === ${width} && innerHeight === ${height}`), "the size");
    };
    await waitFor(() => host.evaluate<boolean>(`Boolean(document.querySelector(".entrytabs"))`), "the lobby");
    for (const [width, height] of windowSizes) await resize(width, height).then(() => shot(`lobby-${width}x${height}`));
    await click(".entrytabs button", "Host session");
    await host.evaluate(`(() => {
      const form = document.querySelector(".entry form");
      for (const [name, value] of [["url", "wss://friday.example.test"], ["key", "APIfriday"], ["secret", "s".repeat(40)]])
        form.elements.namedItem(name).value = value;
      form.requestSubmit();
    })()`);
    await waitFor(() => host.evaluate<boolean>(`Boolean(document.querySelector(".join"))`), "the join bar");
    for (const [width, height] of windowSizes) {
      await resize(width, height);
      for (const view of views) {
        await click("nav button", view);
        await shot(`${view.toLowerCase()}-${width}x${height}`);
        if (view === "Compact") await click("nav button", "Expand");
      }
    }
  } finally {
    await host.stop();
  }
}

mkdirSync(outDir, { recursive: true });
const browser = await launchChromium(MEDIA_FLAGS);
try {
  for (const [width, height] of windowSizes) {
    const suffix = `${width}x${height}`;
    const client = await open(browser, width, height);
    await eachView(client, "client", suffix);
    await client.context().close();

    const lab = await open(browser, width, height, { lab: true });
    await eachView(lab, "lab", suffix);
    await lab.context().close();

    const lobby = await open(browser, width, height, { lab: false });
    await lobby.locator(".lobby").waitFor();
    await lobby.screenshot({ path: `${outDir}lobby-${suffix}.png` });
    await lobby.getByLabel("Private invitation").fill("TV1~wss://voice.example.com~a~b");
    await lobby.getByRole("button", { name: "Review invitation" }).click();
    await lobby.screenshot({ path: `${outDir}lobby-error-${suffix}.png` });
    await lobby.getByRole("button", { name: "Host session" }).click();
    await lobby.screenshot({ path: `${outDir}lobby-host-${suffix}.png` });
    await hostSession(lobby);
    await lobby.getByText("Invite teammates").click();
    await lobby.screenshot({ path: `${outDir}connected-${suffix}.png` });
    await lobby.getByText("Invite teammates").click();
    await lobby.getByText("Audio devices").click();
    await eachView(lobby, "hosting", suffix);
    await lobby.context().close();

    // The player's settings: the rejoin offer, the remember choice, the talk settings with the
    // mic check open, and a shortcut being recorded.
    const settings = await (await browser.newContext({ viewport: { width, height }, reducedMotion: "reduce" })).newPage();
    await HostStandin.install(settings);
    const kept = `TV1~wss://friday.example.test~${signInvites("APIfriday", "s".repeat(40))[0]}`;
    await settings.addInitScript((code) => localStorage.setItem("talvane.session", JSON.stringify({ code, name: "Ana" })), kept);
    // A secure origin, as the host's own scheme is, so the mic check may open the microphone.
    await openAt(settings, "https://desktop.test");
    await settings.locator(".rejoin").waitFor();
    await settings.screenshot({ path: `${outDir}lobby-rejoin-${suffix}.png` });
    await settings.getByRole("button", { name: "Host session" }).click();
    await settings.getByLabel("Remember on this computer until it expires").check();
    await settings.screenshot({ path: `${outDir}lobby-remember-${suffix}.png` });
    await hostSession(settings);
    await settings.getByText("Talk settings").click();
    await settings.getByLabel("Release delay").selectOption("200");
    await settings.getByText("Audio devices").click();
    await settings.getByRole("meter", { name: "Mic level" }).waitFor();
    await settings.waitForTimeout(1200);
    await settings.screenshot({ path: `${outDir}settings-${suffix}.png` });
    await settings.getByText("Audio devices").click();
    await settings.getByLabel("Radio", { exact: true }).selectOption("record");
    await settings.screenshot({ path: `${outDir}record-shortcut-${suffix}.png` });
    await settings.context().close();
  }
} finally {
  await browser.close();
}
if (existsSync(hostExecutable())) await hostShots();
console.log(`screenshots in ${outDir}`);
