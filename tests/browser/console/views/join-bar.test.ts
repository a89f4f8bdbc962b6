import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MEDIA_FLAGS, launchChromium } from "../../../support/node/chromium";
import { HostStandin, routeSeatService } from "../../../support/node/host-standin";
import { openTestDocument } from "../../../support/node/pages";
import { acceptPairChecks, hostSession } from "../../../support/node/hosted-session";

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium(MEDIA_FLAGS);
});
afterAll(() => browser?.close());

// Where each of the join bar's controls sits, as text that compares whole.
const places = (page: Page, selector: string) =>
  page.locator(selector).evaluateAll((all) =>
    all.map((element) => {
      const { left, top, width, height } = element.getBoundingClientRect();
      return `${element.tagName} ${[left, top, width, height].map(Math.round).join(",")}`;
    }),
  );
const controls = ".join :is(label, select, summary, .mode):not(.devicepanel *)";
const mainButton = (page: Page) => places(page, ".join > button");

describe("the join bar holds still", () => {
  it.each([1080, 760])(
    "at %i px the main button keeps its place from Join to Live and back, the fields theirs",
    async (width) => {
      const page = await (await browser.newContext({ viewport: { width, height: 780 } })).newPage();
      const host = await HostStandin.install(page, { local_lab: () => true });
      await routeSeatService(page);
      await openTestDocument(page, "https://desktop.talvane.test");
      await page.locator(".join").waitFor();
      const button = await mainButton(page);
      const fields = await places(page, controls);

      await page.getByText("Talk settings").click();
      await page.getByLabel("Voice threshold").waitFor();
      expect([await mainButton(page), await places(page, controls)]).toEqual([button, fields]);
      await page.getByText("Talk settings").click();

      await page.getByLabel("Radio", { exact: true }).selectOption("record");
      await page.getByRole("button", { name: "Radio shortcut: press the keys" }).waitFor();
      expect([await mainButton(page), await places(page, controls)]).toEqual([button, fields]);
      await page.keyboard.press("Escape");

      const bindings = host.hold("bindings");
      await page.locator(".join > button").click();
      await bindings.called;
      expect([await page.locator(".join > button").textContent(), await mainButton(page)]).toEqual(["Cancel", button]);
      bindings.release(null);
      await expect.poll(() => page.locator(".join .mode").textContent(), { timeout: 30000 }).toBe("Desktop · Live");
      expect([await page.locator(".join > button").textContent(), await mainButton(page)]).toEqual(["Leave", button]);
      await page.locator(".join > button").click();
      expect([await page.locator(".join > button").textContent(), await mainButton(page)]).toEqual(["Join with mic", button]);
      await page.context().close();
    },
  );
});

// Which floating panels are open, by their titles.
const openPanels = (page: Page) =>
  page.locator("details[open] > summary").evaluateAll((all) => all.map((summary) => summary.textContent));
const focused = (page: Page) => page.evaluate(() => document.activeElement?.textContent ?? "");
const liveMicrophones = (page: Page) =>
  page.evaluate(() => (window as any).microphones.filter((track: MediaStreamTrack) => track.readyState === "live").length);

describe("floating panels", () => {
  it("open one at a time, close on Escape and on a press outside, give the keyboard back and let the microphone go", async () => {
    const page = await (await browser.newContext({ viewport: { width: 1080, height: 780 } })).newPage();
    await page.addInitScript(() => {
      const microphones: MediaStreamTrack[] = [];
      (window as any).microphones = microphones;
      const open = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
      navigator.mediaDevices.getUserMedia = async (constraints) => {
        const stream = await open(constraints);
        microphones.push(...stream.getAudioTracks());
        return stream;
      };
    });
    await HostStandin.install(page, { local_lab: () => false });
    await acceptPairChecks(page);
    await openTestDocument(page, "https://desktop.talvane.test");
    await hostSession(page);

    await page.getByText("Invite teammates").click();
    await page.getByText("Audio devices").click();
    await expect.poll(() => openPanels(page)).toEqual(["Audio devices"]);
    await expect.poll(() => liveMicrophones(page), { timeout: 20000 }).toBe(1);
    await page.getByLabel("Microphone", { exact: true }).focus();
    await page.keyboard.press("Escape");
    await expect.poll(() => openPanels(page)).toEqual([]);
    await expect.poll(() => focused(page)).toBe("Audio devices");
    await expect.poll(() => liveMicrophones(page), { timeout: 20000 }).toBe(0);

    await page.getByText("Audio devices").click();
    await expect.poll(() => liveMicrophones(page), { timeout: 20000 }).toBe(1);
    // A press on the session card, which takes no keyboard.
    await page.locator(".session").click({ position: { x: 5, y: 5 } });
    await expect.poll(() => openPanels(page)).toEqual([]);
    await expect.poll(() => focused(page)).toBe("Audio devices");
    await expect.poll(() => liveMicrophones(page), { timeout: 20000 }).toBe(0);

    await page.getByText("Invite teammates").click();
    await page.getByText("Talk settings").click();
    await expect.poll(() => openPanels(page)).toEqual(["Talk settings"]);
    await page.keyboard.press("Escape");
    await expect.poll(() => openPanels(page)).toEqual([]);
    await expect.poll(() => focused(page)).toBe("Talk settings");
    await page.context().close();
  });
});
