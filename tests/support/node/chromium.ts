import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { join } from "node:path";
import { chromium, type Browser, type LaunchOptions, type Page } from "playwright-core";
import { buildDir } from "./host-process";

// Debian's Chromium, found on PATH (or CHROMIUM); never a downloaded browser.
export function chromiumPath(): string {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
}

// No background traffic or first-run work, so runs stay quiet and comparable.
export const QUIET_FLAGS = [
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
  "--disable-gpu",
  "--disable-quic",
];

// Fake capture devices and no permission prompt, for the voice paths.
export const MEDIA_FLAGS = [
  "--use-fake-device-for-media-stream",
  "--use-fake-ui-for-media-stream",
  "--autoplay-policy=no-user-gesture-required",
];

export async function launchChromium(extraArgs: string[] = [], options: LaunchOptions = {}): Promise<Browser> {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    ...options,
    args: [...QUIET_FLAGS, ...extraArgs, ...(options.args ?? [])],
  });
}

// The built document, as the host and the lab serve it, in the build folder the tests run.
export const distPath = join(buildDir(), "ui", "index.html");

export function distHtml(): string {
  return readFileSync(distPath, "utf8");
}

export const LAB_ORIGIN = "http://127.0.0.1:17883";

// Opens a page (the built document unless `html` is given) at an origin of the test's choosing
// without binding a port: every GET to that origin is answered with it, other requests fall
// through to routes added after.
export async function openDocument(page: Page, origin: string, path = "/", html = distHtml()): Promise<void> {
  await page.route(`${origin}/**`, (route) => {
    if (route.request().method() === "GET") return route.fulfill({ status: 200, contentType: "text/html", body: html });
    return route.fallback();
  });
  await page.goto(`${origin}${path}`);
}

export interface PageHost {
  origin: string;
  close(): Promise<void>;
}

// Serves one page from a real loopback port rather than intercepted: Chromium lets only a page
// that itself came from the loopback address space reach a server there.
export async function servePage(html: string): Promise<PageHost> {
  const server = createServer((_req, res) => res.writeHead(200, { "Content-Type": "text/html" }).end(html));
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return { origin: `http://127.0.0.1:${port}`, close: () => new Promise<void>((resolve) => server.close(() => resolve())) };
}
