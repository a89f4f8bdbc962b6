import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MEDIA_FLAGS, launchChromium } from "../../support/node/chromium";
import { HostStandin, signInvites } from "../../support/node/host-standin";
import { openTestDocument } from "../../support/node/pages";

const DESKTOP = "https://desktop.talvane.test";
const SECRET = "0123456789abcdef0123456789abcdef";
let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium(MEDIA_FLAGS);
});
afterAll(() => browser?.close());

// Desktop mode with an accepted invitation for seat 3: the join bar shows the device picker.
// Every microphone stream the page opens is kept in window.__streams, in order.
async function invited(): Promise<Page> {
  const page = await (await browser.newContext()).newPage();
  await HostStandin.install(page);
  await page.addInitScript(() => {
    const streams: MediaStream[] = [];
    (window as unknown as { __streams: MediaStream[] }).__streams = streams;
    const open = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
    navigator.mediaDevices.getUserMedia = async (constraints) => {
      const stream = await open(constraints);
      streams.push(stream);
      return stream;
    };
  });
  await openTestDocument(page, DESKTOP);
  await page.getByLabel("Private invitation").fill(`TV1~wss://voice.example.com~${signInvites("APIkey1", SECRET)[3]}`);
  await page.getByRole("button", { name: "Review invitation" }).click();
  await page.waitForSelector(".join");
  return page;
}

// Per stream opened so far, whether all its tracks have ended.
const ended = (page: Page) =>
  page.evaluate(() =>
    (window as unknown as { __streams: MediaStream[] }).__streams.map((s) =>
      s.getTracks().every((t) => t.readyState === "ended"),
    ),
  );

// The meter's readings until it has risen above 5 and shown three levels, or 30 s passed.
async function readings(page: Page): Promise<number[]> {
  const meter = page.getByRole("meter", { name: "Mic level" });
  const seen: number[] = [];
  const deadline = Date.now() + 30000;
  while (!(Math.max(...seen) > 5 && new Set(seen).size > 2) && Date.now() < deadline) {
    seen.push(Number(await meter.getAttribute("aria-valuenow")));
    await page.waitForTimeout(50);
  }
  return seen;
}

describe("mic check in the device picker", () => {
  it("the meter follows the chosen microphone while the picker is open, and closing it lets the stream go", async () => {
    const page = await invited();
    await page.getByText("Audio devices").click();
    const seen = await readings(page);
    // The fake microphone beeps: the level rises and falls.
    expect(Math.max(...seen)).toBeGreaterThan(5);
    expect(new Set(seen).size).toBeGreaterThan(2);
    expect(await ended(page)).toEqual([false]);
    await page.getByText("Audio devices").click();
    await expect.poll(() => ended(page)).toEqual([true]);
    expect(await page.getByRole("meter").count()).toBe(0);
    await page.context().close();
  });

  it("a join lets the check's stream go before the session opens its own", async () => {
    const page = await invited();
    await page.getByText("Audio devices").click();
    await expect.poll(() => ended(page)).toEqual([false]);
    await page.getByLabel("Display name").fill("Jo");
    await page.evaluate(() => {
      const w = window as unknown as { __streams: MediaStream[]; __endedFirst?: boolean };
      const open = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
      navigator.mediaDevices.getUserMedia = (constraints) => {
        w.__endedFirst = w.__streams[0].getTracks().every((t) => t.readyState === "ended");
        return open(constraints);
      };
    });
    await page.locator(".join > button").click();
    await expect.poll(() => page.evaluate(() => (window as unknown as { __endedFirst?: boolean }).__endedFirst)).toBe(true);
    expect(await page.getByRole("meter").count()).toBe(0);
    await page.context().close();
  });
});
