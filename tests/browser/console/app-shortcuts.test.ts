import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MEDIA_FLAGS, launchChromium } from "../../support/node/chromium";
import { HostStandin, routeSeatService } from "../../support/node/host-standin";
import { openTestDocument } from "../../support/node/pages";
import { recordRoutes } from "../../support/page/gate-routes";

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

// The tones of every cue the page started, as [Hz...] per cue.
const recordCues = () =>
  (() => {
    const cues: number[][] = [];
    (window as unknown as { __cues: number[][] }).__cues = cues;
    const create = BaseAudioContext.prototype.createOscillator;
    BaseAudioContext.prototype.createOscillator = function () {
      const tone = create.call(this);
      const tones: number[] = [];
      const set = tone.frequency.setValueAtTime.bind(tone.frequency);
      tone.frequency.setValueAtTime = (value, at) => (tones.push(value), set(value, at));
      const start = tone.start.bind(tone);
      tone.start = (when) => (cues.push(tones), start(when));
      return tone;
    };
  })();
const cuesOf = (page: Page) => page.evaluate(() => (window as unknown as { __cues: number[][] }).__cues.splice(0));
const ON = [880, 1320];
const OFF = [660];

describe("mute and deafen shortcuts", () => {
  const mute = (page: Page) => page.getByLabel("Mute my microphone", { exact: true });
  const deafen = (page: Page) => page.getByRole("combobox", { name: "Deafen", exact: true });
  const route = (page: Page) => page.locator("footer .route").textContent();

  it("a seat without talk keys chooses and records them, binds them alone on join, and each press toggles with a cue", async () => {
    const { page, host } = await desktop();
    await page.addInitScript(recordCues);
    await page.reload();
    await page.waitForSelector(".join");
    await page.getByLabel("Player", { exact: true }).selectOption({ label: "Alex · Squad A" });
    await page.getByText("Talk settings").click();
    expect(await mute(page).inputValue()).toBe("none");
    await mute(page).selectOption("F8");
    await deafen(page).selectOption("record");
    await page.getByRole("button", { name: "Deafen shortcut: press the keys" }).waitFor();
    await page.keyboard.press("Control+Shift+KeyD");
    await expect.poll(() => deafen(page).inputValue()).toBe("Ctrl+Shift+D");
    const toggles = ["F8", "Ctrl+Shift+D"];
    expect(host.of("bindings")).toEqual([{ keys: [], mouse: false, toggles }, released]);
    await page.locator(".join > button").click();
    await expect.poll(() => page.locator(".join .mode").textContent()).toBe("Desktop · Live");
    expect(host.of("bindings").at(-1)).toEqual({ keys: [], mouse: false, toggles });
    await cuesOf(page);

    // Each row: the toggle pressed, what the footer then shows, and the cues heard with it.
    const rows: [number, string, number[][]][] = [
      [1, "Mic muted", [OFF]],
      [1, "Voice · Squad A", [ON]],
      // Deafening is cued before it takes effect, and lifting it after.
      [2, "Deafened", [OFF]],
      // Deafened, muting waits, and nothing plays.
      [1, "Deafened", []],
      [2, "Voice · Squad A", [ON]],
    ];
    for (const [toggle, shown, cues] of rows) {
      await host.emit("toggle-key", toggle);
      await expect.poll(() => route(page)).toBe(shown);
      expect(await cuesOf(page)).toEqual(cues);
    }
    await page.locator(".join > button").click();
    await page.reload();
    await page.getByText("Talk settings").click();
    expect([await mute(page).inputValue(), await deafen(page).inputValue()]).toEqual(toggles);
    await page.context().close();
  });

  it("are bound with a radio operator's talk keys, and a chord already in use is refused", async () => {
    const { page, host } = await desktop();
    await page.getByText("Talk settings").click();
    await deafen(page).selectOption("F9");
    await mute(page).selectOption("record");
    await page.getByRole("button", { name: "Mute my microphone shortcut: press the keys" }).waitFor();
    await page.keyboard.press("Control+Shift+KeyR");
    await expect.poll(() => alertText(page)).toEqual(["Choose a different shortcut for each action."]);
    expect(await mute(page).inputValue()).toBe("none");
    expect(host.of("bindings")).toEqual([]);
    await page.locator(".join > button").click();
    await expect.poll(() => page.locator(".join .mode").textContent()).toBe("Desktop · Live");
    expect(host.of("bindings").at(-1)).toEqual({
      keys: ["Ctrl+Shift+R", "Ctrl+Shift+B"],
      mouse: false,
      toggles: [null, "F9"],
    });
    // The talk keys work as before beside them.
    await host.emit("talk-key", [1, true]);
    await expect.poll(() => route(page)).toMatch(/^TX · Shared Radio$|^TX paused$/);
    await host.emit("talk-key", [1, false]);
    await page.context().close();
  });
});

describe("the squad's push-to-talk key", () => {
  const squadKey = (page: Page) => page.getByRole("combobox", { name: "Squad talk key", exact: true });
  const routes = (page: Page) => page.evaluate(() => (window as unknown as { routes: number[] }).routes);
  // What the gate is told to send from now on: 0 the squad, -1 nothing.
  const gateRoute = async (page: Page) => (await routes(page)).at(-1);
  // The routes posted from the act on, through two ticks after it.
  async function postedFrom(page: Page, act: () => Promise<unknown>): Promise<Set<number>> {
    const from = (await routes(page)).length;
    await act();
    const acted = (await routes(page)).length;
    await expect.poll(async () => (await routes(page)).length, { timeout: 30000 }).toBeGreaterThan(acted + 1);
    return new Set((await routes(page)).slice(from));
  }

  it("a member records it under Squad push-to-talk, binds it alone on join as asked, and it holds the squad from outside the window", async () => {
    const { page, host } = await desktop();
    await page.addInitScript(recordRoutes);
    await page.reload();
    await page.waitForSelector(".join");
    await page.getByLabel("Player", { exact: true }).selectOption({ label: "Alex · Squad A" });
    await page.getByText("Talk settings").click();
    // Voice activation needs no key.
    expect(await squadKey(page).count()).toBe(0);
    await page.getByLabel("Squad push-to-talk").check();
    expect(await squadKey(page).inputValue()).toBe("none");
    await squadKey(page).selectOption("record");
    await page.getByRole("button", { name: "Squad talk key shortcut: press the keys" }).waitFor();
    await page.keyboard.press("Control+Shift+KeyV");
    await expect.poll(() => squadKey(page).inputValue()).toBe("Ctrl+Shift+V");
    expect(host.of("bindings")).toEqual([{ keys: [], mouse: false, squad: "Ctrl+Shift+V" }, released]);
    await page
      .locator("fieldset.pass-through", { hasText: "Squad · Ctrl+Shift+V" })
      .getByLabel("Also let the game see this key")
      .check();
    await page.locator(".join > button").click();
    await expect.poll(() => page.locator(".join .mode").textContent()).toBe("Desktop · Live");
    expect(host.of("bindings").at(-1)).toEqual({ keys: [], mouse: false, squad: "Ctrl+Shift+V", squad_pass: true });
    const squadButton = page.getByRole("button", { name: "Hold to talk to Squad A" });
    expect(await squadButton.getAttribute("title")).toBe("Hold Ctrl+Shift+V");
    await expect.poll(() => gateRoute(page)).toBe(-1);

    await host.emit("talk-key", [3, true]);
    await expect.poll(() => gateRoute(page)).toBe(0);
    // Held outside the window: the window losing the focus keeps it on air.
    expect(
      await postedFrom(page, async () => {
        await page.evaluate(() => window.dispatchEvent(new Event("blur")));
        await page.evaluate(() => document.dispatchEvent(new Event("visibilitychange")));
      }),
    ).toEqual(new Set([0]));
    // Overlapping the footer's button, the squad stays on until both are let go.
    await squadButton.hover();
    await page.mouse.down();
    expect(await postedFrom(page, () => host.emit("talk-key", [3, false]))).toEqual(new Set([0]));
    await page.mouse.up();
    await expect.poll(() => gateRoute(page)).toBe(-1);
    // Leaving lets the host go of it, and the choice is kept for the seat.
    await page.locator(".join > button").click();
    await expect.poll(() => host.of("bindings").at(-1)).toEqual(released);
    await page.reload();
    await page.getByLabel("Player", { exact: true }).selectOption({ label: "Alex · Squad A" });
    await page.getByText("Talk settings").click();
    await expect.poll(() => squadKey(page).inputValue()).toBe("Ctrl+Shift+V");
    await page.context().close();
  });

  it("a radio operator's squad key may not be one of the other shortcuts", async () => {
    const { page, host } = await desktop();
    await page.getByText("Talk settings").click();
    await page.getByRole("combobox", { name: "Deafen", exact: true }).selectOption("F9");
    await page.getByLabel("Squad push-to-talk").check();
    for (const chord of ["Control+Shift+KeyR", "F9"]) {
      await squadKey(page).selectOption("record");
      await page.getByRole("button", { name: "Squad talk key shortcut: press the keys" }).waitFor();
      await page.keyboard.press(chord);
      await expect.poll(() => alertText(page)).toEqual(["Choose a different shortcut for each action."]);
      expect(await squadKey(page).inputValue()).toBe("none");
    }
    expect(host.of("bindings")).toEqual([]);
    await squadKey(page).selectOption("F8");
    await page.locator(".join > button").click();
    await expect.poll(() => page.locator(".join .mode").textContent()).toBe("Desktop · Live");
    expect(host.of("bindings").at(-1)).toEqual({
      keys: ["Ctrl+Shift+R", "Ctrl+Shift+B"],
      mouse: false,
      toggles: [null, "F9"],
      squad: "F8",
    });
    await page.context().close();
  });
});
