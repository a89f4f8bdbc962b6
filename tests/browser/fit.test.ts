import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { LAB_ORIGIN, launchChromium } from "../support/node/chromium";
import { HostStandin } from "../support/node/host-standin";
import { openTestDocument } from "../support/node/pages";

// The console as a user meets it at the window sizes it supports: the lobby of the desktop
// window (invitation mode) and the browser client with its join bar.
const DESKTOP = "https://desktop.talvane.test";
let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(() => browser?.close());

async function open(origin: string, width = 1080, height = 780): Promise<Page> {
  const page = await (await browser.newContext({ viewport: { width, height } })).newPage();
  if (origin === DESKTOP) await HostStandin.install(page, { local_lab: () => false });
  await openTestDocument(page, origin);
  await page.locator(origin === DESKTOP ? ".lobby" : ".join").waitFor();
  return page;
}

const colours = (page: Page, name: string) =>
  page
    .getByRole("button", { name, exact: true })
    .evaluate((button) => [getComputedStyle(button).backgroundColor, getComputedStyle(button).color]);

describe("primary buttons", () => {
  test.each([
    [LAB_ORIGIN, "Join with mic", ""],
    [DESKTOP, "Review invitation", ""],
    [DESKTOP, "Create private session", "Host session"],
  ])("%s: %s stays orange with dark text under the pointer, a lighter orange", async (origin, name, tab) => {
    const page = await open(origin);
    if (tab) await page.getByRole("button", { name: tab }).click();
    await page.mouse.move(0, 0);
    expect(await colours(page, name)).toEqual(["rgb(255, 99, 44)", "rgb(17, 17, 17)"]);
    await page.getByRole("button", { name, exact: true }).hover();
    expect(await colours(page, name)).toEqual(["rgb(255, 134, 94)", "rgb(17, 17, 17)"]);
    await page.context().close();
  });
});
