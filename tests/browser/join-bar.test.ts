import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MEDIA_FLAGS, launchChromium } from "../support/node/chromium";
import { HostStandin, routeSeatService } from "../support/node/host-standin";
import { openTestDocument } from "../support/node/pages";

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
