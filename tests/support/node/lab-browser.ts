// Node side of the lab's browser checks, shared by the e2e tests and the benchmarks: a tone
// file for fake capture, consoles at the lab's address and pages running one room client each.
import type { Browser, Page } from "playwright-core";
import { bundle, pageScript, scriptPage } from "./pages.ts";
import { LAB_ORIGIN, launchChromium, MEDIA_FLAGS, servePage, type PageHost } from "./chromium.ts";
import { wavFile } from "./sound-files.ts";

export type { PageHost };

// `burst` seconds of a 440 Hz tone at half scale, then `gap` seconds of silence, repeated `count`
// times.
export function toneWav(burst = 0.4, gap = 0.6, count = 10): string {
  const rate = 48000;
  const period = Math.round((burst + gap) * rate);
  const samples = new Float32Array(period * count);
  for (let i = 0; i < samples.length; i += 1) {
    const t = (i % period) / rate;
    samples[i] = t < burst ? Math.sin(2 * Math.PI * 440 * t) * 0.5 : 0;
  }
  return wavFile(samples, "tone.wav");
}

export function launchLabBrowser(wav: string, extraArgs: string[] = []): Promise<Browser> {
  return launchChromium([...MEDIA_FLAGS, `--use-file-for-fake-audio-capture=${wav}`, ...extraArgs]);
}

// The room client page, on a loopback port so that it may reach the room server there.
export async function startPageHost(): Promise<PageHost> {
  return servePage(scriptPage(await bundle(pageScript("room-client.ts"), { globalName: "Lab" })));
}

// A console at the lab's own address, joined as the seat with its microphone, on its Mixer.
export async function openConsole(browser: Browser, seat: number, init?: Parameters<Page["addInitScript"]>[0]): Promise<Page> {
  const page = await (await browser.newContext()).newPage();
  if (init) await page.addInitScript(init);
  await page.goto(`${LAB_ORIGIN}/`);
  await page.getByLabel("Player", { exact: true }).selectOption(String(seat));
  await page.getByRole("button", { name: "Join with mic" }).click();
  await page.getByText("Browser · Live").waitFor({ timeout: 20000 });
  await page.getByRole("button", { name: "Mixer" }).click();
  return page;
}

// An init script for openConsole that keeps the console's captured tone onsets in window.__onsets.
export async function microphoneTap(): Promise<string> {
  return (await bundle(pageScript("microphone-tap.ts"), { globalName: "MicrophoneTap" })).script;
}

export async function openRoomPage(browser: Browser, host: PageHost, init?: string): Promise<Page> {
  const context = await browser.newContext();
  const page = await context.newPage();
  if (init) await page.addInitScript(init);
  await page.goto(`${host.origin}/`);
  return page;
}
