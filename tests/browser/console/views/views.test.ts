import { readFileSync } from "node:fs";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { LAB_ORIGIN, launchChromium } from "../../../support/node/chromium";
import { openTestDocument, openViews } from "../../../support/node/pages";
import { waveBars } from "../../../support/node/wave-bars";

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

async function demoPage(width = 1280): Promise<Page> {
  const page = await browser.newPage({ viewport: { width, height: 800 } });
  await openTestDocument(page, "http://demo.test");
  await page.getByRole("heading", { level: 1 }).waitFor();
  return page;
}

const texts = (page: Page, selector: string) => page.locator(selector).allInnerTexts();
const view = (page: Page, name: "Console" | "Mixer" | "Compact") => page.getByRole("button", { name, exact: true }).click();
const statusRow = (page: Page) => page.locator(".status .speakers");
const footerRoute = (page: Page) => page.locator("footer .route");

describe("seats outside demo mode", () => {
  test.each([
    [0, "Squad A", true],
    [1, "Squad B", true],
    [2, "Squad A", false],
    [3, "Squad A", false],
    [4, "Squad A", false],
    [5, "Squad B", false],
    [6, "Squad B", false],
    [7, "Squad B", false],
  ])("seat %i: squad channel %s, radio and talk buttons %s", async (seat, squad, leader) => {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await openTestDocument(page, LAB_ORIGIN);
    await page.getByLabel("Player", { exact: true }).selectOption(String(seat));
    const names = await texts(page, ".channel .name");
    expect(names.map((text) => text.split("\n")[0])).toEqual(
      leader ? [squad, "Shared Radio", "All Players"] : [squad, "All Players"],
    );
    expect(await page.locator(".channel small").last().innerText()).toBe(leader ? "B" : "Listen only");
    expect(await page.locator("footer .talk").count()).toBe(leader ? 2 : 0);
    await view(page, "Mixer");
    expect(await texts(page, ".strip h2 b")).toEqual(leader ? [squad, "Shared Radio", "All Players"] : [squad, "All Players"]);
    await page.close();
  });

  test("demo mode always shows Squad A, the fixed members and 8 connected", async () => {
    const page = await demoPage();
    expect((await texts(page, ".channel .name")).map((text) => text.split("\n")[0])).toEqual([
      "Squad A",
      "Shared Radio",
      "All Players",
    ]);
    expect(await page.locator(".session p").innerText()).toBe("8 connected");
    expect(await page.locator(".demo").innerText()).toBe("Demo");
    expect(await page.locator(".channel .count").allInnerTexts()).toEqual(["4", "2", "8"]);
    await page.close();
  });
});

test("at 600px the channel tabs keep their member counts and speaking marks", async () => {
  const page = await demoPage(600);
  const counts = page.locator(".channel .count");
  expect(await counts.evaluateAll((all) => all.map((count) => (count as HTMLElement).offsetWidth > 0))).toEqual([
    true,
    true,
    true,
  ]);
  expect(await counts.allInnerTexts()).toEqual(["4", "2", "8"]);
  expect(await page.locator(".channel").nth(1).locator(".count .orange").isVisible()).toBe(true);
  await page.close();
});

describe("on air", () => {
  test("transmitting marks the own row and every transmit display, and Riley stays heard", async () => {
    const page = await demoPage();
    const talk = page.getByRole("button", { name: "Hold to talk to Shared Radio" });
    expect(await talk.getAttribute("title")).toBe("Hold Mouse 4");
    await talk.hover();
    await page.mouse.down();
    await expect.poll(() => statusRow(page).innerText()).toBe("Transmitting · You · Riley speaking");
    const marked = await page
      .locator(".member")
      .evaluateAll((rows) => rows.map((row) => row.querySelector(".speaking") !== null));
    expect(marked).toEqual([true, true]);
    expect(await page.locator(".member b").first().innerText()).toBe("Sam (you)");
    expect(await footerRoute(page).innerText()).toBe("TX · Shared Radio");
    expect(await footerRoute(page).getAttribute("class")).toBe("route tx");
    expect(await talk.getAttribute("class")).toBe("talk live");
    expect(await texts(page, ".signal p, .signal small")).toEqual(["You, Riley", "Shared Radio"]);
    await page.mouse.up();
    await expect.poll(() => statusRow(page).innerText()).toBe("Riley speaking");
    expect(await footerRoute(page).innerText()).toBe("Voice · Squad A");
    await page.close();
  });

  test("while the console talks on its squad, everyone heard shows, in seat order", async () => {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    const members: [number[], number[], number[]] = [
      [0, 2, 3, 4],
      [0, 1],
      [0, 1, 2, 3, 4, 5, 6, 7],
    ];
    await openViews(page, {
      mode: "browser",
      state: {
        selected: 0,
        status: "Live",
        sessionState: { members, speakers: [["Quinn", "Alex"], ["Riley"], []], sending: 0, aliases: {} },
      },
    });
    expect(await statusRow(page).innerText()).toBe("Transmitting · You · Alex, Quinn speaking");
    expect(
      await page.locator(".member").evaluateAll((rows) => rows.map((row) => row.querySelector(".speaking") !== null)),
    ).toEqual([true, true, false, true]);
    expect(await texts(page, ".signal p, .signal small")).toEqual(["You, Alex, Quinn", "Squad A", "Riley", "Shared Radio"]);
    // The order holds as people start and stop, whoever the session reports first.
    const patch = (state: object) => page.evaluate((s) => (window as unknown as { patch(s: object): void }).patch(s), state);
    await patch({ sessionState: { members, speakers: [["Alex", "Jordan", "Quinn"], [], []], sending: 0, aliases: {} } });
    expect(await texts(page, ".signal p, .signal small")).toEqual(["You, Alex, Jordan, Quinn", "Squad A"]);
    await view(page, "Mixer");
    await patch({ sessionState: { members, speakers: [["Quinn"], ["Riley"], []], sending: 0, aliases: {} } });
    expect(await texts(page, ".stripstatus > span")).toEqual(["You, Quinn speaking", "Riley speaking", "Quiet"]);
    expect(await texts(page, ".strip.current h2 b")).toEqual(["Squad A", "Shared Radio"]);
    await page.close();
  });

  test("two speakers read joined by a comma", async () => {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await openViews(page, {
      mode: "browser",
      state: {
        status: "Live",
        sessionState: {
          members: [
            [0, 2],
            [0, 1],
            [0, 1, 2],
          ],
          speakers: [[], ["Riley", "Alex"], []],
          sending: -1,
          aliases: {},
        },
      },
    });
    expect(await statusRow(page).innerText()).toBe("Riley, Alex speaking");
    expect(await texts(page, ".signal p, .signal small")).toEqual(["Riley, Alex", "Shared Radio"]);
    await view(page, "Mixer");
    expect(await texts(page, ".stripstatus > span")).toEqual(["Quiet", "Riley, Alex speaking", "Quiet"]);
    expect(await page.locator(".strip.current h2 b").innerText()).toBe("Shared Radio");
    await page.close();
  });

  test("invitation mode shows display names and no portraits", async () => {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await openViews(page, {
      mode: "browser",
      state: {
        invitationMode: true,
        nickname: "  Kim ",
        status: "Live",
        sessionState: {
          members: [
            [0, 2],
            [0, 1],
            [0, 1, 2],
          ],
          speakers: [[], ["Riley"], []],
          sending: -1,
          aliases: { 1: "Lee" },
        },
      },
    });
    expect(await texts(page, ".member b")).toEqual(["Kim (you)", "Lee"]);
    expect(await page.locator("img.avatar").count()).toBe(0);
    expect(await page.locator(".member > svg.lucide-user-round, .member > svg.lucide-circle-user").count()).toBe(2);
    expect(await statusRow(page).innerText()).toBe("Lee speaking");
    expect(await page.locator(".member .speaking").count()).toBe(1);
    await page.close();
  });

  test("the transmit line takes the first case that applies", async () => {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await openViews(page, { mode: "browser", state: { mute: true, deaf: true } });
    const patch = (state: object) => page.evaluate((s) => (window as unknown as { patch(s: object): void }).patch(s), state);
    const cases: [object, string][] = [
      [{}, "Mic off"],
      [{ status: "Live" }, "Deafened"],
      [{ deaf: false }, "Mic muted"],
      [
        { mute: false, sessionState: { members: [[0], [0], [0]], speakers: [[], [], []], sending: 2, aliases: {} } },
        "TX · All Players",
      ],
      [
        {
          held: { KeyR: "Mouse4", KeyB: "Mouse5" },
          sessionState: { members: [[0], [0], [0]], speakers: [[], [], []], sending: -1, aliases: {} },
        },
        "TX paused",
      ],
      [{ held: {} }, "Voice · Squad A"],
    ];
    for (const [state, text] of cases) {
      await patch(state);
      expect(await footerRoute(page).innerText()).toBe(text);
    }
    await page.close();
  });

  test("holding R and B together pauses the transmission in demo mode", async () => {
    const page = await demoPage();
    await page.keyboard.down("r");
    expect(await footerRoute(page).innerText()).toBe("TX · Shared Radio");
    await page.keyboard.down("b");
    expect(await footerRoute(page).innerText()).toBe("TX paused");
    await page.keyboard.up("r");
    expect(await footerRoute(page).innerText()).toBe("TX · All Players");
    await page.keyboard.up("b");
    await page.close();
  });
});

describe("controls", () => {
  test("the squad channel's listen button reads Required and cannot be pressed", async () => {
    const page = await demoPage();
    await page.locator(".channel").first().click();
    const required = page.locator(".heading .listen");
    expect(await required.innerText()).toBe("Required");
    expect(await required.isDisabled()).toBe(true);
    expect(await required.getAttribute("aria-pressed")).toBe("true");
    await required.click({ force: true });
    expect(await required.innerText()).toBe("Required");
    await page.close();
  });

  test("listen buttons read Listen on before joining, Listening in demo, Listen off when off", async () => {
    const harness = await browser.newPage();
    await openViews(harness, { mode: "browser", state: { seat: 0 } });
    expect(await harness.locator(".heading .listen").innerText()).toBe("Listen on");
    await harness.close();
    const page = await demoPage();
    const listen = page.locator(".heading .listen");
    expect(await listen.innerText()).toBe("Listening");
    await listen.click();
    expect(await listen.innerText()).toBe("Listen off");
    expect(await listen.getAttribute("aria-pressed")).toBe("false");
    // Riley is no longer heard, so the radio goes quiet.
    expect(await statusRow(page).innerText()).toBe("No one speaking");
    await page.close();
  });

  test("pressing Priority on turns priority off everywhere", async () => {
    const page = await demoPage();
    expect(await page.locator(".meta").innerText()).toContain("Priority");
    await view(page, "Mixer");
    await page.getByRole("button", { name: "Priority on" }).click();
    expect(await texts(page, ".priority")).toEqual(["Set priority", "Set priority", "Set priority"]);
    await page.locator(".priority").nth(2).click();
    expect(await texts(page, ".priority")).toEqual(["Set priority", "Set priority", "Priority on"]);
    await page.locator(".priority").nth(2).click();
    await view(page, "Console");
    expect(await page.locator(".meta").innerText()).not.toContain("Priority");
    await page.close();
  });

  test("sliders are off for a disabled channel, a muted person, the muted mic and everything when deafened", async () => {
    const page = await demoPage();
    const slider = (name: string) => page.getByRole("slider", { name: `${name} level` });
    const states = () => page.getByRole("slider").evaluateAll((all) => all.map((s) => (s as HTMLInputElement).disabled));
    expect(await states()).toEqual([false, false, false]);
    await page.locator(".heading .listen").click();
    expect(await slider("Shared Radio").isDisabled()).toBe(true);
    await page.locator(".heading .listen").click();
    await page.getByRole("button", { name: "Mute Riley" }).click();
    const unmute = page.getByRole("button", { name: "Unmute Riley" });
    expect(await unmute.getAttribute("aria-pressed")).toBe("true");
    expect(await unmute.getAttribute("title")).toBe("Unmute Riley");
    expect(await slider("Riley").isDisabled()).toBe(true);
    await unmute.click();
    await page.getByRole("button", { name: "Mute mic" }).click();
    expect(await states()).toEqual([false, true, false]);
    expect(await slider("Mic input").isDisabled()).toBe(true);
    await page.getByRole("button", { name: "Unmute mic" }).click();
    await page.getByRole("button", { name: "Deafen" }).click();
    expect(await states()).toEqual([true, true, true]);
    const mute = page.getByRole("button", { name: "Mute mic" });
    expect([await mute.isDisabled(), await mute.getAttribute("aria-pressed")]).toEqual([true, "true"]);
    expect(await page.getByRole("button", { name: "Undeafen" }).getAttribute("aria-pressed")).toBe("true");
    await page.close();
  });

  test("a slider writes whole numbers and shows them with %", async () => {
    const page = await demoPage();
    const slider = page.getByRole("slider", { name: "Shared Radio level" });
    await slider.focus();
    await page.keyboard.press("ArrowRight");
    expect(
      await slider.evaluate((s) => [(s as HTMLInputElement).value, (s as HTMLElement).style.getPropertyValue("--value")]),
    ).toEqual(["73", "73%"]);
    expect(await page.locator(".status .level .value").innerText()).toBe("73%");
    await page.close();
  });

  test("the left meter bar stays at 0% while pan is Right", async () => {
    const page = await demoPage();
    await view(page, "Mixer");
    const heard = (strip: number) =>
      page
        .locator(".strip")
        .nth(strip)
        .locator(".meter:not(.send) i")
        .evaluateAll((bars) => bars.map((bar) => parseFloat((bar as HTMLElement).style.getPropertyValue("--peak"))));
    const radio = page.locator(".strip").nth(1);
    // Riley's simulated voice, heard on both sides.
    await expect.poll(async () => (await heard(1)).map((v) => v > 50), { timeout: 10000 }).toEqual([true, true]);
    await radio.getByRole("button", { name: "Right" }).click();
    expect(await radio.getByRole("button", { name: "Right" }).getAttribute("aria-pressed")).toBe("true");
    await expect
      .poll(async () => (await heard(1)).map((v, side) => (side === 0 ? v : v > 50)), { timeout: 10000 })
      .toEqual([0, true]);
    await radio.getByRole("button", { name: "Left" }).click();
    await expect
      .poll(async () => (await heard(1)).map((v, side) => (side === 1 ? v : v > 50)), { timeout: 10000 })
      .toEqual([true, 0]);
    expect(await heard(0)).toEqual([0, 0]);
    await page.close();
  });

  test("talk buttons are disabled while muted, deafened, or not live when connectable", async () => {
    const page = await browser.newPage();
    await openViews(page, { mode: "browser", state: { seat: 1 } });
    const talk = page.getByRole("button", { name: "Hold to talk to Shared Radio" });
    expect(await talk.isDisabled()).toBe(true);
    expect(
      await talk.evaluate((button) => [button.querySelector("kbd")?.dataset.key, (button as HTMLElement).innerText]),
    ).toEqual(["R", "Shared Radio"]);
    await page.evaluate(() => (window as unknown as { patch(s: object): void }).patch({ status: "Live" }));
    expect(await talk.isDisabled()).toBe(false);
    await page.evaluate(() => (window as unknown as { patch(s: object): void }).patch({ mute: true }));
    expect(await talk.isDisabled()).toBe(true);
    await page.close();
  });

  test("the Compact view offers only Expand, which opens the Console", async () => {
    const page = await demoPage();
    await view(page, "Compact");
    expect(await texts(page, "nav button")).toEqual(["Expand"]);
    expect(await page.locator(".shell").getAttribute("class")).toBe("shell Compact");
    expect(await page.locator(".strip .wave").count()).toBe(3);
    await page.getByRole("button", { name: "Expand" }).click();
    expect(await texts(page, "nav button")).toEqual(["Console", "Mixer", "Compact"]);
    expect(await page.getByRole("button", { name: "Console", exact: true }).getAttribute("aria-pressed")).toBe("true");
    await page.close();
  });
});

test("Mixer and Compact hide the channel list and Now on air; the selected channel comes back", async () => {
  const page = await demoPage();
  await page.locator(".channel").nth(2).click();
  for (const name of ["Mixer", "Compact"] as const) {
    await view(page, name);
    expect([
      await page.locator(".channel").count(),
      await page.locator(".signal").count(),
      await page.locator(".strip").count(),
    ]).toEqual([0, 0, 3]);
    if (name === "Compact") await page.getByRole("button", { name: "Expand" }).click();
  }
  expect(await page.getByRole("heading", { level: 1 }).innerText()).toBe("All Players");
  await page.close();
});

test("each seat shows its portrait, empty alternative text", async () => {
  const page = await demoPage();
  await page.locator(".channel").nth(2).click();
  const portraits = [32, 44, 12, 57, 51, 65, 75, 20].map(
    (n) =>
      `data:image/jpeg;base64,${readFileSync(new URL(`../../../../ui/people/${n}.jpg`, import.meta.url)).toString("base64")}`,
  );
  const shown = await page
    .locator(".member img.avatar")
    .evaluateAll((all) => all.map((img) => [img.getAttribute("src"), img.getAttribute("alt")]));
  expect(shown).toEqual(portraits.map((src) => [src, ""]));
  await page.close();
});

describe("wave", () => {
  const formula = (n: number) =>
    3 +
    88 * (0.13 + 0.87 * Math.sin(0.088 * n) ** 2) * (0.25 + 0.75 * Math.abs(Math.cos(1.7 * n))) * Math.sin((Math.PI * n) / 154);

  test("154 bars with their heights while active, 2px grey bars while quiet", async () => {
    // At rest, so the heights are the formula's own.
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 }, reducedMotion: "reduce" });
    await openTestDocument(page, "http://demo.test");
    const wave = page.locator(".main .wave");
    await expect.poll(async () => (await waveBars(wave)).heights.length, { timeout: 20000 }).toBe(154);
    const active = await waveBars(wave);
    const tall = await wave.evaluate((element) => element.clientHeight);
    for (const n of [0, 1, 40, 77, 153]) expect(Math.abs(active.heights[n] - formula(n) / 100) * tall).toBeLessThan(1.5);
    expect(new Set(active.colours)).toEqual(new Set(["rgb(255, 99, 44)"]));
    await page.locator(".channel").nth(2).click();
    expect(await wave.getAttribute("class")).toBe("wave");
    await expect
      .poll(async () => new Set((await waveBars(wave)).heights.map((share) => Math.round(share * tall))), { timeout: 20000 })
      .toEqual(new Set([2]));
    const quiet = await waveBars(wave);
    expect([quiet.heights.length, new Set(quiet.colours)]).toEqual([154, new Set(["rgb(89, 89, 92)"])]);
    await page.close();
  });
});
