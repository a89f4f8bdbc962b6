import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MEDIA_FLAGS, launchChromium } from "../support/node/chromium";
import { HostStandin, routeSeatService } from "../support/node/host-standin";
import { openTestDocument } from "../support/node/pages";

const DESKTOP = "https://desktop.talvane.test";
let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium(MEDIA_FLAGS);
});
afterAll(() => browser?.close());

// Desktop mode in the lab, seat 0: the shortcut lists are shown.
async function desktop(): Promise<{ page: Page; host: HostStandin }> {
  const page = await (await browser.newContext()).newPage();
  const host = await HostStandin.install(page, { local_lab: () => true });
  await routeSeatService(page);
  await openTestDocument(page, DESKTOP);
  await page.waitForSelector(".join");
  return { page, host };
}

const radio = (page: Page) => page.getByLabel("Radio", { exact: true });
const released = { keys: [], mouse: false };
const alertText = (page: Page) => page.locator(".join [role=alert]").allTextContents();

async function record(page: Page, chord: string) {
  await radio(page).selectOption("record");
  await page.getByRole("button", { name: "Radio shortcut: press the keys" }).waitFor();
  await page.keyboard.press(chord);
}

describe("recording a shortcut", () => {
  it("a recorded chord is tried on the host, shown like the offered ones, bound on join and kept", async () => {
    const { page, host } = await desktop();
    await record(page, "Alt+Control+KeyK");
    await expect.poll(() => radio(page).inputValue()).toBe("Ctrl+Alt+K");
    expect(host.of("bindings")).toEqual([
      { keys: ["Ctrl+Alt+K", "Ctrl+Shift+B"], mouse: false },
      { keys: [], mouse: false },
    ]);
    expect(await radio(page).locator("option:checked").textContent()).toBe("Ctrl+Alt+K");
    await page.locator(".join > button").click();
    await expect.poll(() => page.locator(".join .mode").textContent()).toBe("Desktop · Live");
    expect(host.of("bindings").at(-1)).toEqual({ keys: ["Ctrl+Alt+K", "Ctrl+Shift+B"], mouse: false });
    await page.locator(".join > button").click();
    await page.reload();
    await expect.poll(() => radio(page).inputValue()).toBe("Ctrl+Alt+K");
    await page.context().close();
  });

  it.each([
    [
      "a chord the host refuses",
      "Control+Alt+KeyK",
      "Cannot register Ctrl+Alt+K: BadAccess (attempt to access private resource denied)",
    ],
    ["a letter without a modifier", "KeyK", "Use at least one of Ctrl, Alt, Shift or Super, or a function key."],
    ["the other talk shortcut", "Control+Shift+KeyB", "Choose two different shortcuts."],
  ])("%s is refused with its reason and changes nothing", async (_, chord, reason) => {
    const { page, host } = await desktop();
    host.answer("bindings", (args) => {
      if ((args.keys as string[]).includes("Ctrl+Alt+K")) throw reason;
      return null;
    });
    await record(page, chord);
    await expect.poll(() => alertText(page)).toEqual([reason]);
    expect(await radio(page).inputValue()).toBe("Ctrl+Shift+R");
    expect(await page.evaluate(() => localStorage.getItem("talvane.keys"))).toBeNull();
    // Whatever the host was asked to bind, it was let go again.
    expect(host.of("bindings").at(-1) ?? released).toEqual(released);
    await page.context().close();
  });

  it("Escape leaves the list as it was", async () => {
    const { page, host } = await desktop();
    await record(page, "Escape");
    await expect.poll(() => radio(page).inputValue()).toBe("Ctrl+Shift+R");
    expect(host.of("bindings")).toEqual([]);
    // A cancel, not a refused key: nothing to explain.
    expect(await alertText(page)).toEqual([]);
    await page.context().close();
  });
});

describe("letting the game see a talk key", () => {
  it("is chosen per shortcut, sent with the join's bindings only when chosen, and kept", async () => {
    const { page, host } = await desktop();
    await page.getByText("Talk settings").click();
    const all = page.locator("fieldset.pass-through", { hasText: "All · Ctrl+Shift+B" });
    const radioBox = page.locator("fieldset.pass-through", { hasText: "Radio · Ctrl+Shift+R" });
    expect(await all.getByLabel("Also let the game see this key").isChecked()).toBe(false);
    await all.getByLabel("Also let the game see this key").check();
    await page.locator(".join > button").click();
    await expect.poll(() => page.locator(".join .mode").textContent()).toBe("Desktop · Live");
    expect(host.of("bindings").at(-1)).toEqual({ keys: ["Ctrl+Shift+R", "Ctrl+Shift+B"], mouse: false, pass: [false, true] });
    await page.locator(".join > button").click();
    await page.reload();
    await page.getByText("Talk settings").click();
    expect(await all.getByLabel("Also let the game see this key").isChecked()).toBe(true);
    expect(await radioBox.getByLabel("Also let the game see this key").isChecked()).toBe(false);
    await page.context().close();
  });
});
