import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { LAB_ORIGIN, MEDIA_FLAGS, launchChromium } from "../../support/node/chromium";
import { routeSeatService } from "../../support/node/host-standin";
import { openTestDocument } from "../../support/node/pages";
import { recordRoutes } from "../../support/page/gate-routes";

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium(MEDIA_FLAGS);
});
afterAll(() => browser?.close());

const RADIO = "TX · Shared Radio";
const route = (page: Page) => page.locator("footer .route").textContent();
const releaseDelay = (delay: string) => (page: Page) => page.getByLabel("Release delay").selectOption(delay);

// The browser client as Sam, talking on the radio; `before` runs on the open talk settings ahead of the join.
async function live(before: (page: Page) => Promise<unknown>): Promise<Page> {
  const page = await (await browser.newContext()).newPage();
  await page.addInitScript(recordRoutes);
  await routeSeatService(page);
  await openTestDocument(page, LAB_ORIGIN);
  await page.getByText("Talk settings").click();
  await before(page);
  await page.locator(".join > button").click();
  await expect.poll(() => page.locator(".join .mode").textContent()).toBe("Browser · Live");
  await page.keyboard.down("KeyR");
  await expect.poll(() => route(page)).toBe(RADIO);
  return page;
}

// Fires the event in the page; returns the routes its handlers posted (the last is what the gate
// sends from then on: 1 keeps the radio for the tail, anything else cut it) and how long the
// footer kept showing the radio after it. The footer follows the gate's report from the audio
// thread, late on a loaded machine, so only the lower bound of that time is told.
async function onAirAfter(page: Page, event: "keyup" | "blur"): Promise<{ posted: number[]; kept: number }> {
  const result = await page.evaluate(async (event) => {
    const routes = (window as unknown as { routes: number[] }).routes;
    const route = () => document.querySelector("footer .route")!.textContent;
    const before = routes.length;
    const started = performance.now();
    window.dispatchEvent(event === "keyup" ? new KeyboardEvent("keyup", { code: "KeyR" }) : new Event("blur"));
    const posted = routes.slice(before);
    while (route() === "TX · Shared Radio" && performance.now() - started < 30000) await new Promise((r) => setTimeout(r, 5));
    return { posted, kept: performance.now() - started, left: route() !== "TX · Shared Radio" };
  }, event);
  expect(result.left).toBe(true);
  return result;
}

describe("talk settings in the console", () => {
  it("the chosen release delay keeps the radio on air after R is let go, and is kept for the next start", async () => {
    const page = await live(releaseDelay("300"));
    const { posted, kept } = await onAirAfter(page, "keyup");
    expect(posted.at(-1)).toBe(1);
    expect(kept).toBeGreaterThanOrEqual(300);
    // The press on Join closed the panel.
    await page.getByText("Talk settings").click();
    await page.getByLabel("On-air sound").check();
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem("talvane.settings")))!)).toEqual({
      releaseDelay: 300,
      onAirSound: true,
      passThrough: [false, false],
    });
    await page.reload();
    await page.getByText("Talk settings").click();
    expect(await page.getByLabel("Release delay").inputValue()).toBe("300");
    expect(await page.getByLabel("On-air sound").isChecked()).toBe(true);
    await page.context().close();
  });

  it("losing the window's focus cuts at once, whatever the delay", async () => {
    const page = await live(releaseDelay("500"));
    const { posted } = await onAirAfter(page, "blur");
    expect(posted.length).toBeGreaterThan(0);
    expect(posted.at(-1)).not.toBe(1);
    await page.context().close();
  });

  it("by default releasing R cuts at once", async () => {
    const page = await live(async (page) => {
      expect(await page.getByLabel("Release delay").inputValue()).toBe("0");
      expect(await page.getByLabel("On-air sound").isChecked()).toBe(false);
    });
    const { posted } = await onAirAfter(page, "keyup");
    expect(posted.length).toBeGreaterThan(0);
    expect(posted.at(-1)).not.toBe(1);
    await page.context().close();
  });
});
