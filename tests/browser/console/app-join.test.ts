import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { LAB_ORIGIN, MEDIA_FLAGS, launchChromium } from "../../support/node/chromium";
import { HostStandin, routeSeatService, signInvites } from "../../support/node/host-standin";
import { openTestDocument } from "../../support/node/pages";

const DESKTOP = "https://desktop.talvane.test";
const SECRET = "0123456789abcdef0123456789abcdef";
let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium(MEDIA_FLAGS);
});
afterAll(() => browser?.close());

interface Console {
  page: Page;
  host: HostStandin;
  asked: number[];
}

// Desktop mode with local_lab true: the seat list, passes from the (routed) seat service.
async function desktopLab(seatAnswer?: Parameters<typeof routeSeatService>[1]): Promise<Console> {
  const page = await (await browser.newContext()).newPage();
  const host = await HostStandin.install(page, { local_lab: () => true });
  const asked = await routeSeatService(page, seatAnswer);
  await openTestDocument(page, DESKTOP);
  await page.waitForSelector(".join");
  return { page, host, asked };
}

const statusLine = (page: Page) => page.locator(".join .mode").textContent();
const joinButton = (page: Page) => page.locator(".join button");
const alertText = (page: Page) => page.locator(".join [role=alert]").allTextContents();
const emptyBindings = { keys: [], mouse: false };

// Resolves when the page's request to the seat service has finished or failed (an abort too).
const seatRequestOver = (page: Page) =>
  new Promise<void>((resolve) => {
    const seat = (request: { url(): string }) => /\/seat\/\d+$/.test(request.url()) && resolve();
    page.on("requestfinished", seat);
    page.on("requestfailed", seat);
  });

describe("join and leave in the host", () => {
  it.each([
    [0, false, [{ keys: ["Ctrl+Shift+R", "Ctrl+Shift+B"], mouse: false }]],
    [1, true, [{ keys: ["Ctrl+Shift+R", "Ctrl+Shift+B"], mouse: true }]],
    [3, false, []],
    [7, false, []],
  ])("seat %i (mouse %s) binds %j on join and clears the bindings on leave", async (seat, mouse, joinCalls) => {
    const { page, host, asked } = await desktopLab();
    await page.getByLabel("Player", { exact: true }).selectOption(String(seat));
    if (mouse) await page.getByLabel("Mouse 4/5").check();
    await joinButton(page).click();
    await expect.poll(() => statusLine(page)).toBe("Desktop · Live");
    expect(asked).toEqual([seat]);
    expect(host.of("bindings")).toEqual(joinCalls);
    expect(await joinButton(page).textContent()).toBe("Leave");
    expect(await page.getByLabel("Player", { exact: true }).isDisabled()).toBe(true);
    expect(await page.getByLabel("Radio", { exact: true }).count()).toBe(0);
    if (seat < 2) expect(await page.getByLabel("Mouse 4/5").isDisabled()).toBe(true);
    await joinButton(page).click();
    expect(await statusLine(page)).toBe("Desktop · Offline");
    expect(host.of("bindings")).toEqual([...joinCalls, emptyBindings]);
    expect(await alertText(page)).toEqual([]);
    await page.context().close();
  });

  it("two clicks on Join in one task make one session", async () => {
    const { page, host, asked } = await desktopLab();
    // Both clicks before the button can show Cancel.
    await page.evaluate(() => {
      const button = document.querySelector<HTMLButtonElement>(".join button")!;
      button.click();
      button.click();
    });
    await expect.poll(() => statusLine(page)).toBe("Desktop · Live");
    // Live is shown by the last session started alone, after its bindings call; a second
    // session would have made that call right after the first one's, before either connected.
    expect(host.of("bindings")).toEqual([{ keys: ["Ctrl+Shift+R", "Ctrl+Shift+B"], mouse: false }]);
    expect(asked).toEqual([0]);
    await page.context().close();
  });

  it("a failing bindings call ends the join with the host's text and no connect", async () => {
    const { page, host, asked } = await desktopLab();
    host.answer("bindings", (args) => {
      if ((args.keys as string[]).length) throw "Could not register F6: already in use";
      return null;
    });
    await joinButton(page).click();
    await expect.poll(() => alertText(page)).toEqual(["Could not register F6: already in use"]);
    expect(await statusLine(page)).toBe("Desktop · Offline");
    expect(asked).toEqual([]);
    expect(host.of("bindings").at(-1)).toEqual(emptyBindings);
    await page.context().close();
  });

  it("cancel while bindings is pending: no connect attempt, Offline, no error", async () => {
    const { page, host, asked } = await desktopLab();
    const bindings = host.hold("bindings");
    await joinButton(page).click();
    await bindings.called;
    expect(await statusLine(page)).toBe("Desktop · Joining");
    expect(await joinButton(page).textContent()).toBe("Cancel");
    expect(await page.getByLabel("Radio", { exact: true }).isDisabled()).toBe(true);
    await joinButton(page).click();
    expect(await statusLine(page)).toBe("Desktop · Offline");
    bindings.release(null);
    expect(await statusLine(page)).toBe("Desktop · Offline");
    // A join after it goes all the way: had the cancelled one gone on from the released answer,
    // the same way and from an earlier start, its seat request would be there before this one is Live.
    host.answer("bindings", () => null);
    await joinButton(page).click();
    await expect.poll(() => statusLine(page)).toBe("Desktop · Live");
    expect(asked).toEqual([0]);
    expect(await alertText(page)).toEqual([]);
    expect(host.of("bindings")).toEqual([
      { keys: ["Ctrl+Shift+R", "Ctrl+Shift+B"], mouse: false },
      emptyBindings,
      { keys: ["Ctrl+Shift+R", "Ctrl+Shift+B"], mouse: false },
    ]);
    await page.context().close();
  });

  it("cancel while connect is pending: Offline and no error although the session then fails", async () => {
    let answerSeat!: (status: number) => void;
    const { page } = await desktopLab(() => new Promise<number>((resolve) => (answerSeat = resolve)));
    await joinButton(page).click();
    await expect.poll(() => answerSeat !== undefined).toBe(true);
    const over = seatRequestOver(page);
    await joinButton(page).click();
    answerSeat(404);
    // The session reads the end of its seat request in the page's next tasks.
    await over;
    expect(await statusLine(page)).toBe("Desktop · Offline");
    expect(await alertText(page)).toEqual([]);
    await page.context().close();
  });

  it("a failing connect shows the session's message", async () => {
    const { page } = await desktopLab(() => 404);
    await joinButton(page).click();
    await expect.poll(() => alertText(page)).toEqual(["Seat unavailable"]);
    expect(await statusLine(page)).toBe("Desktop · Offline");
    expect(await joinButton(page).textContent()).toBe("Join with mic");
    await page.context().close();
  });

  it("a microphone that is gone shows the error's name, as its message is empty", async () => {
    const page = await (await browser.newContext()).newPage();
    await HostStandin.install(page, { local_lab: () => true });
    await routeSeatService(page);
    // The chosen input was unplugged after it was picked: the exact device no longer matches.
    await page.addInitScript(() => {
      const media = navigator.mediaDevices;
      const open = media.getUserMedia.bind(media);
      media.getUserMedia = (constraints) =>
        open({ audio: { ...(constraints?.audio as object), deviceId: { exact: "unplugged" } } });
    });
    await openTestDocument(page, DESKTOP);
    await joinButton(page).click();
    await expect.poll(() => alertText(page)).toEqual(["OverconstrainedError"]);
    expect(await statusLine(page)).toBe("Desktop · Offline");
    await page.context().close();
  });

  it("a live session that loses its connection joins again by itself, without binding the keys again", async () => {
    const { page, host } = await desktopLab();
    await joinButton(page).click();
    await expect.poll(() => statusLine(page)).toBe("Desktop · Live");
    const bound = host.of("bindings").length;
    await page.evaluate(() => (window as any).__talvaneRoomDouble.raise("all", "Sam", "reconnecting"));
    await expect.poll(() => statusLine(page)).toBe("Desktop · Reconnecting…");
    expect(await joinButton(page).textContent()).toBe("Leave");
    await expect.poll(() => statusLine(page), { timeout: 10000 }).toBe("Desktop · Live");
    expect(await alertText(page)).toEqual([]);
    expect(host.of("bindings")).toHaveLength(bound);
    await page.context().close();
  });

  it("with rejoining turned off, a live session that fails leaves with its message; a new join clears it", async () => {
    const { page, host } = await desktopLab();
    await page.getByLabel("Rejoin by itself").uncheck();
    await joinButton(page).click();
    await expect.poll(() => statusLine(page)).toBe("Desktop · Live");
    await page.evaluate(() => (window as any).__talvaneRoomDouble.raise("all", "Sam", "reconnecting"));
    await expect.poll(() => alertText(page)).toEqual(["Connection interrupted. Rejoin to enable the mic."]);
    expect(await statusLine(page)).toBe("Desktop · Offline");
    expect(host.of("bindings").at(-1)).toEqual(emptyBindings);
    await joinButton(page).click();
    expect(await alertText(page)).toEqual([]);
    await expect.poll(() => statusLine(page)).toBe("Desktop · Live");
    await page.context().close();
  });

  it("a voice that is no seat lights no member row, whatever name it carries", async () => {
    const { page } = await desktopLab();
    await page.getByLabel("Player", { exact: true }).selectOption("2");
    await joinButton(page).click();
    await expect.poll(() => statusLine(page)).toBe("Desktop · Live");
    await page.evaluate(() => {
      const double = (window as any).__talvaneRoomDouble;
      const ctx = new AudioContext();
      double.join("a", "Sam");
      for (const [identity, name] of [
        ["impostor", "Sam"],
        ["mirror", "You"],
      ]) {
        const tone = ctx.createOscillator();
        const out = ctx.createMediaStreamDestination();
        tone.connect(out);
        tone.start();
        double.join("a", identity, name);
        double.publish("a", identity, out.stream.getAudioTracks()[0]);
      }
    });
    const status = page.locator("main .status .speakers");
    await expect.poll(() => status.textContent(), { timeout: 30000 }).toBe("Sam (guest), You (guest) speaking");
    expect(await page.locator("main .member .who b").allTextContents()).toEqual(["Alex (you)", "Sam"]);
    // Alex's own row may light with the fake microphone's beeps; no other row may.
    expect(await page.locator("main .member").filter({ hasNotText: "(you)" }).locator(".speaking").count()).toBe(0);
    await page.context().close();
  });

  it("page hide leaves", async () => {
    const { page, host } = await desktopLab();
    await joinButton(page).click();
    await expect.poll(() => statusLine(page)).toBe("Desktop · Live");
    await page.evaluate(() => window.dispatchEvent(new PageTransitionEvent("pagehide")));
    expect(await statusLine(page)).toBe("Desktop · Offline");
    expect(host.of("bindings").at(-1)).toEqual(emptyBindings);
    await page.context().close();
  });
});

describe("join in the browser client", () => {
  it("joins the chosen seat through the seat service and calls no host", async () => {
    const page = await (await browser.newContext()).newPage();
    const asked = await routeSeatService(page);
    await openTestDocument(page, LAB_ORIGIN);
    await page.getByLabel("Player", { exact: true }).selectOption("5");
    await joinButton(page).click();
    await expect.poll(() => statusLine(page)).toBe("Browser · Live");
    expect(asked).toEqual([5]);
    await page.context().close();
  });
});

describe("join with an invitation", () => {
  async function invited(exp?: number): Promise<Console> {
    const page = await (await browser.newContext()).newPage();
    const host = await HostStandin.install(page);
    await openTestDocument(page, DESKTOP);
    const now = exp === undefined ? undefined : exp - 7200;
    const code = `TV1~wss://voice.example.com~${signInvites("APIkey1", SECRET, now)[5]}`;
    await page.getByLabel("Private invitation").fill(code);
    await page.getByRole("button", { name: "Review invitation" }).click();
    await page.waitForSelector(".join");
    return { page, host, asked: [] };
  }

  it.each([[""], ["   "]])("a display name %j is refused and nothing else changes", async (name) => {
    const { page, host } = await invited();
    await page.getByLabel("Display name").fill(name);
    await joinButton(page).click();
    expect(await alertText(page)).toEqual(["Enter a display name first."]);
    expect(await statusLine(page)).toBe("Desktop · Offline");
    expect(host.of("bindings")).toEqual([]);
    await page.context().close();
  });

  it("an invitation that expired after it was accepted is refused at join", async () => {
    // Valid while it is read however slowly; then the page's clock is moved past its expiry.
    const expiry = Math.floor(Date.now() / 1000) + 600;
    const { page } = await invited(expiry);
    await page.getByLabel("Display name").fill("Ana");
    await page.clock.setSystemTime((expiry + 1) * 1000);
    await joinButton(page).click();
    expect(await alertText(page)).toEqual(["Invitation expired. Change session and use a fresh code."]);
    expect(await statusLine(page)).toBe("Desktop · Offline");
    await page.context().close();
  });

  it("joins with the trimmed display name; the seat's own name shows it", async () => {
    const { page, host } = await invited();
    await page.getByLabel("Display name").fill("  Ana  ");
    await joinButton(page).click();
    await expect.poll(() => statusLine(page)).toBe("Desktop · Live");
    expect(host.of("bindings")).toEqual([]);
    expect(await page.getByLabel("Display name").isDisabled()).toBe(true);
    expect(await page.locator(".devices").count()).toBe(0);
    const names = await page.evaluate(() =>
      (window as any).__talvaneRoomDouble.calls.filter((c: any) => c.call === "setName").map((c: any) => c.detail),
    );
    expect(names.length).toBeGreaterThan(0);
    expect(new Set(names)).toEqual(new Set(["Ana"]));
    expect(await page.locator("footer .self b").textContent()).toBe("Ana");
    await page.context().close();
  });
});
