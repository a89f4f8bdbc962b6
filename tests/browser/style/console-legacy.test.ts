import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { LAB_ORIGIN, launchChromium } from "../../support/node/chromium";
import { openTestDocument } from "../../support/node/pages";

// The forms the style sheet uses so that Chromium 102 (the desktop host) gets the same layout,
// checked here in current Chromium; tests/e2e/host/style.test.ts checks them in the host.
let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

async function open(origin: string, width: number, height: number): Promise<Page> {
  const page = await browser.newPage({ viewport: { width, height } });
  await openTestDocument(page, origin);
  await page.getByRole("heading", { level: 1 }).waitFor();
  return page;
}

const view = (page: Page, name: "Console" | "Mixer" | "Compact") => page.getByRole("button", { name, exact: true }).click();

describe("the window-size rule for a shell with a join bar", () => {
  const joinBar = LAB_ORIGIN;
  const demo = "http://demo.test";
  test.each([
    ["with a join bar", joinBar, "Console", 1280, true, true],
    ["with a join bar in the Mixer", joinBar, "Mixer", 1280, true, true],
    ["with a join bar in Compact: no full height", joinBar, "Compact", 1280, false, true],
    ["with a join bar at 761px", joinBar, "Console", 761, true, true],
    ["with a join bar at 760px: not at all", joinBar, "Console", 760, true, false],
    ["without a join bar (demo): not at all", demo, "Console", 1280, true, false],
  ] as const)("%s", async (_, origin, name, width, fullHeight, capped) => {
    const page = await open(origin, width, 1000);
    if (name !== "Console") await view(page, name);
    const layout = await page.evaluate(() => {
      const shell = document.querySelector<HTMLElement>(".shell")!;
      const css = getComputedStyle(shell);
      return {
        joined: shell.classList.contains("joined-bar"),
        height: shell.getBoundingClientRect().height,
        main: getComputedStyle(document.querySelector(".main")!).maxHeight,
        em: parseFloat(css.fontSize),
      };
    });
    expect(layout.joined).toBe(origin === joinBar);
    // Every shell but Compact's fills the window (no bare band below it); with a join bar from
    // 761px on exactly, the view scrolling inside it, under no footer.
    expect(Math.round(layout.height) >= 1000).toBe(fullHeight);
    // Otherwise the Console's own cap holds.
    const cap = capped ? Math.max(465, 1000 - 13 * layout.em) : Math.min(Math.max(465, 0.52 * width), 850);
    expect(parseFloat(layout.main)).toBeCloseTo(cap, 1);
    await page.close();
  });
});

describe("the Mixer's vertical level slider", () => {
  test("keeps its accessible name and takes the arrow keys, ArrowUp raising it", async () => {
    const page = await open("http://demo.test", 1280, 800);
    await view(page, "Mixer");
    const slider = page.getByRole("slider", { name: "Squad A level" });
    await slider.focus();
    await page.keyboard.press("Home");
    expect(await slider.inputValue()).toBe("0");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowUp");
    expect(await slider.inputValue()).toBe("2");
    await page.keyboard.press("ArrowDown");
    expect(await slider.inputValue()).toBe("1");
    expect(await page.locator(".strip .level .value").first().innerText()).toBe("1%");
    await page.close();
  });
});
