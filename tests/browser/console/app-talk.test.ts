import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { LAB_ORIGIN, MEDIA_FLAGS, launchChromium } from "../../support/node/chromium";
import { HostStandin, routeSeatService } from "../../support/node/host-standin";
import { openTestDocument } from "../../support/node/pages";
import { recordRoutes } from "../../support/page/gate-routes";

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium(MEDIA_FLAGS);
});
afterAll(() => browser?.close());

const route = (page: Page) => page.locator("footer .route").textContent();
const radioButton = (page: Page) => page.getByRole("button", { name: "Hold to talk to Shared Radio" });
const allButton = (page: Page) => page.getByRole("button", { name: "Hold to talk to All Players" });
const RADIO = "TX · Shared Radio";
const ALL = "TX · All Players";
const QUIET = "Voice · Squad A";
// The fake microphone beeps, so a connected console may be talking on its squad by voice.
const SQUAD = /^(Voice|TX) · Squad A$/;

const fire = (page: Page, type: string) =>
  page.evaluate((t) => (t === "visibilitychange" ? document : window).dispatchEvent(new Event(t)), type);

async function demo(): Promise<Page> {
  const page = await (await browser.newContext()).newPage();
  await openTestDocument(page, "http://demo.test");
  await page.waitForSelector("footer .route");
  return page;
}

async function holdButton(page: Page, button: ReturnType<typeof radioButton>) {
  const box = (await button.boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
}

describe("talk inputs in the demo", () => {
  it("R talks on the radio and B to all; both at once pause; Shift is allowed, Ctrl is not", async () => {
    const page = await demo();
    expect(await route(page)).toBe(QUIET);
    await page.keyboard.down("KeyR");
    expect(await route(page)).toBe(RADIO);
    expect(await radioButton(page).getAttribute("class")).toBe("talk live");
    await page.keyboard.down("KeyB");
    expect(await route(page)).toBe("TX paused");
    await page.keyboard.up("KeyR");
    expect(await route(page)).toBe(ALL);
    await page.keyboard.up("KeyB");
    expect(await route(page)).toBe(QUIET);

    await page.keyboard.down("Shift");
    await page.keyboard.down("KeyR");
    expect(await route(page)).toBe(RADIO);
    await page.keyboard.up("KeyR");
    await page.keyboard.up("Shift");

    await page.keyboard.down("Control");
    await page.keyboard.down("KeyR");
    expect(await route(page)).toBe(QUIET);
    await page.keyboard.up("KeyR");
    await page.keyboard.up("Control");
    await page.context().close();
  });

  it("releasing R with Ctrl held still releases it", async () => {
    const page = await demo();
    await page.keyboard.down("KeyR");
    await page.keyboard.down("Control");
    await page.keyboard.up("KeyR");
    expect(await route(page)).toBe(QUIET);
    await page.context().close();
  });

  it("R in a level slider or a list does not talk", async () => {
    const page = await demo();
    await page.getByRole("slider").first().focus();
    await page.keyboard.down("KeyR");
    expect(await route(page)).toBe(QUIET);
    await page.keyboard.up("KeyR");
    const talked = await page.evaluate(() => {
      const select = document.body.appendChild(document.createElement("select"));
      select.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyR", bubbles: true }));
      const text = document.querySelector("footer .route")!.textContent;
      select.remove();
      return text;
    });
    expect(talked).toBe(QUIET);
    await page.context().close();
  });

  it("mouse buttons 3 and 4 hold radio and all with their default suppressed", async () => {
    const page = await demo();
    const press = (type: string, button: number) =>
      page.evaluate(
        ([t, b]) =>
          document.body.dispatchEvent(new MouseEvent(t as string, { button: b as number, bubbles: true, cancelable: true })),
        [type, button],
      );
    expect(await press("mousedown", 3)).toBe(false);
    expect(await route(page)).toBe(RADIO);
    expect(await press("mouseup", 3)).toBe(false);
    expect(await press("mousedown", 4)).toBe(false);
    expect(await route(page)).toBe(ALL);
    expect(await press("mouseup", 4)).toBe(false);
    expect(await route(page)).toBe(QUIET);
    expect(await press("mousedown", 1)).toBe(true);
    await page.context().close();
  });

  it("a talk button holds while pressed, by pointer and by Space or Enter", async () => {
    const page = await demo();
    await holdButton(page, allButton(page));
    expect(await route(page)).toBe(ALL);
    await page.mouse.up();
    expect(await route(page)).toBe(QUIET);

    await radioButton(page).focus();
    await page.keyboard.down(" ");
    expect(await route(page)).toBe(RADIO);
    await page.keyboard.up(" ");
    expect(await route(page)).toBe(QUIET);
    await page.keyboard.down("Enter");
    expect(await route(page)).toBe(RADIO);
    await allButton(page).focus();
    expect(await route(page)).toBe(QUIET);
    await page.context().close();
  });

  it("a mouse press dragged off a talk button and released elsewhere ends the talk", async () => {
    const page = await demo();
    await holdButton(page, radioButton(page));
    expect(await route(page)).toBe(RADIO);
    // Off the button, across the page, the pointer stays captured and the talk goes on.
    await page.mouse.move(5, 5, { steps: 5 });
    expect(await route(page)).toBe(RADIO);
    await page.mouse.up();
    expect(await route(page)).toBe(QUIET);
    await page.context().close();
  });

  it.each([
    ["window blur", (page: Page) => fire(page, "blur")],
    ["a visibility change", (page: Page) => fire(page, "visibilitychange")],
    ["a mute press", (page: Page) => page.getByRole("button", { name: "Mute mic" }).click({ modifiers: [] })],
    ["a view switch", (page: Page) => page.getByRole("button", { name: "Mixer" }).click()],
  ])("%s drops the browser's held inputs", async (_, clear) => {
    const page = await demo();
    await page.keyboard.down("KeyB");
    await radioButton(page).focus();
    await page.keyboard.down("Enter");
    expect(await route(page)).toBe("TX paused");
    await clear(page);
    if (await page.getByRole("button", { name: "Unmute mic" }).count())
      await page.getByRole("button", { name: "Unmute mic" }).click();
    expect(await route(page)).toBe(QUIET);
    await page.context().close();
  });
});

const posts = (page: Page) => page.evaluate(() => (window as unknown as { routes: number[] }).routes.length);

// The routes posted from the act on, up to a post from a task after it (the next tick's at the
// latest): a change the act made, at once or later in its own task chain, shows there.
async function postedAfter(page: Page, act: () => Promise<unknown>): Promise<number[]> {
  const from = await posts(page);
  await act();
  const acted = await posts(page);
  await expect.poll(() => posts(page), { timeout: 30000 }).toBeGreaterThan(acted);
  return page.evaluate((from) => (window as unknown as { routes: number[] }).routes.slice(from), from);
}

describe("talk inputs when connected", () => {
  async function live(origin: string): Promise<{ page: Page; host?: HostStandin }> {
    const page = await (await browser.newContext()).newPage();
    await page.addInitScript(recordRoutes);
    const host = origin === LAB_ORIGIN ? undefined : await HostStandin.install(page, { local_lab: () => true });
    await routeSeatService(page);
    await openTestDocument(page, origin);
    await page.locator(".join button").click();
    await expect.poll(() => page.locator(".join .mode").textContent()).toMatch(/· Live$/);
    await expect.poll(() => route(page)).toMatch(SQUAD);
    return { page, host };
  }

  it("host shortcuts and side buttons hold their channels and survive blur", async () => {
    const { page, host } = await live("https://desktop.talvane.test");
    await host!.emit("talk-key", [1, true]);
    await expect.poll(() => route(page)).toBe(RADIO);
    const kept = await postedAfter(page, async () => {
      await fire(page, "blur");
      await fire(page, "visibilitychange");
    });
    expect(new Set(kept)).toEqual(new Set([1]));
    expect(await route(page)).toBe(RADIO);
    await host!.emit("talk-key", [1, false]);
    await expect.poll(() => route(page)).toMatch(SQUAD);
    await host!.emit("talk-key", [2, true]);
    await expect.poll(() => route(page)).toBe(ALL);
    await host!.emit("talk-key", [2, false]);
    await host!.emit("talk-mouse", 3);
    await expect.poll(() => route(page)).toBe("TX paused");
    await host!.emit("talk-mouse", 1);
    await expect.poll(() => route(page)).toBe(RADIO);
    await host!.emit("talk-mouse", 0);
    await expect.poll(() => route(page)).toMatch(SQUAD);
    // The browser's own keys are not talk inputs in the host.
    const squad = await postedAfter(page, () => page.keyboard.down("KeyR"));
    expect(new Set(squad)).toEqual(new Set([0]));
    expect(await route(page)).toMatch(SQUAD);
    await page.context().close();
  });

  it("a burst of host events in one task loses nothing", async () => {
    const { page } = await live("https://desktop.talvane.test");
    await page.evaluate(() => {
      const emit = (window as any).__standinEmit as (event: string, payload: unknown) => void;
      emit("talk-key", [1, true]);
      emit("talk-mouse", 2);
      emit("talk-key", [2, true]);
      emit("talk-key", [1, false]);
      emit("talk-key", [2, false]);
    });
    await expect.poll(() => route(page)).toBe(ALL);
    await page.context().close();
  });

  it("a talk button held in the host is dropped on blur, the host shortcut is not", async () => {
    const { page, host } = await live("https://desktop.talvane.test");
    await host!.emit("talk-key", [2, true]);
    await holdButton(page, radioButton(page));
    await expect.poll(() => route(page)).toBe("TX paused");
    await fire(page, "blur");
    await expect.poll(() => route(page)).toBe(ALL);
    await page.mouse.up();
    await page.context().close();
  });

  it("a pointer cancel on a talk button drops only that pointer's hold", async () => {
    const { page, host } = await live("https://desktop.talvane.test");
    await host!.emit("talk-key", [1, true]);
    await expect.poll(() => route(page)).toBe(RADIO);
    // The mouse's pointer id, as the button sees it.
    const pointer = allButton(page).evaluate(
      (button) =>
        new Promise<number>((resolve) => button.addEventListener("pointerdown", (e) => resolve((e as PointerEvent).pointerId))),
    );
    await holdButton(page, allButton(page));
    await expect.poll(() => route(page)).toBe("TX paused");
    await allButton(page).evaluate(
      (button, pointerId) => button.dispatchEvent(new PointerEvent("pointercancel", { pointerId })),
      await pointer,
    );
    // The host shortcut, held outside the window, keeps talking on the radio.
    await expect.poll(() => route(page)).toBe(RADIO);
    await page.mouse.up();
    await host!.emit("talk-key", [1, false]);
    await expect.poll(() => route(page)).toMatch(SQUAD);
    await page.context().close();
  });

  it("in the browser client R and B together send nothing; R and the radio button count once", async () => {
    const { page } = await live(LAB_ORIGIN);
    await page.keyboard.down("KeyR");
    await expect.poll(() => route(page)).toBe(RADIO);
    await page.keyboard.down("KeyB");
    await expect.poll(() => route(page)).toBe("TX paused");
    await page.keyboard.up("KeyB");
    await holdButton(page, radioButton(page));
    const kept = await postedAfter(page, () => page.keyboard.up("KeyR"));
    expect(new Set(kept)).toEqual(new Set([1]));
    expect(await route(page)).toBe(RADIO);
    await page.mouse.up();
    await expect.poll(() => route(page)).toMatch(SQUAD);
    expect(await radioButton(page).getAttribute("title")).toBe("Hold R");
    expect(await allButton(page).getAttribute("title")).toBe("Hold B");
    await page.context().close();
  });

  it("leaving drops every held input", async () => {
    const { page, host } = await live("https://desktop.talvane.test");
    await host!.emit("talk-key", [1, true]);
    await expect.poll(() => route(page)).toBe(RADIO);
    await page.locator(".join button").click();
    await page.locator(".join button").click();
    await expect.poll(() => page.locator(".join .mode").textContent()).toBe("Desktop · Live");
    await expect.poll(() => route(page)).toMatch(SQUAD);
    await page.context().close();
  });
});
