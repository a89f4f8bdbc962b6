import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MEDIA_FLAGS, launchChromium } from "../../../support/node/chromium";
import { HostStandin, routeSeatService } from "../../../support/node/host-standin";
import { openTestDocument } from "../../../support/node/pages";

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium(MEDIA_FLAGS);
});
afterAll(() => browser?.close());

interface StripMeters {
  name: string;
  heard: number[];
  send: number[];
}

// Each strip's bars as drawn, in percent: what is heard (left, right) and the own send.
const meters = (page: Page): Promise<StripMeters[]> =>
  page.evaluate(() =>
    [...document.querySelectorAll(".strip")].map((strip) => {
      const bars = (selector: string) =>
        [...strip.querySelectorAll<HTMLElement>(selector)].map((bar) => parseFloat(bar.style.getPropertyValue("--peak")));
      return { name: strip.querySelector("h2 b")!.textContent!, heard: bars(".meter:not(.send) i"), send: bars(".meter.send i") };
    }),
  );

// The loudest heard bar of each strip over some frames, so one quiet frame cannot pass for silence.
const loudestHeard = (page: Page): Promise<number[]> =>
  page.evaluate(async () => {
    const loudest: number[] = [];
    for (let frame = 0; frame < 30; frame++) {
      await new Promise(requestAnimationFrame);
      document.querySelectorAll(".strip").forEach((strip, k) => {
        for (const bar of strip.querySelectorAll<HTMLElement>(".meter:not(.send) i"))
          loudest[k] = Math.max(loudest[k] ?? 0, parseFloat(bar.style.getPropertyValue("--peak")));
      });
    }
    return loudest;
  });

// The desktop console in the lab, joined as Alex (seat 2, squad A).
async function joinAsAlex(page: Page): Promise<void> {
  await HostStandin.install(page, { local_lab: () => true });
  await routeSeatService(page);
  await openTestDocument(page, "https://desktop.talvane.test");
  await page.getByLabel("Player", { exact: true }).selectOption("2");
  await page.locator(".join button").click();
  await expect.poll(() => page.locator(".join .mode").textContent(), { timeout: 30000 }).toBe("Desktop · Live");
}

// Sam joins squad A's room of the room double with a tone at `gain`; `window.samVoice` sets it.
const samJoinsSquad = (page: Page, gain: number): Promise<void> =>
  page.evaluate((gain) => {
    const double = (window as any).__talvaneRoomDouble;
    const ctx = new AudioContext();
    const tone = ctx.createOscillator();
    const voice = ctx.createGain();
    voice.gain.value = gain;
    const out = ctx.createMediaStreamDestination();
    tone.connect(voice).connect(out);
    tone.start();
    double.join("a", "Sam");
    double.publish("a", "Sam", out.stream.getAudioTracks()[0]);
    (window as any).samVoice = voice;
  }, gain);

describe("the Mixer's meters", () => {
  it("ask for no frames while nothing is heard or sent, and light once something is heard", async () => {
    const page = await (await browser.newContext()).newPage();
    // Frames asked for, and the session's ticks, counted as they come.
    await page.addInitScript(() => {
      const counts = { frames: 0, ticks: 0 };
      (window as any).counts = counts;
      const frame = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (callback) => (counts.frames++, frame(callback));
      const every = window.setInterval.bind(window);
      (window as any).setInterval = (callback: () => void, ms: number) => every(() => (counts.ticks++, callback()), ms);
    });
    await joinAsAlex(page);
    // Muted, nothing is sent; nobody else is in the rooms, so nothing is heard.
    await page.getByRole("button", { name: "Mute" }).click();
    await page.getByRole("button", { name: "Mixer", exact: true }).click();
    await expect
      .poll(async () => (await meters(page)).flatMap(({ heard, send }) => [...heard, ...send]))
      .toEqual([0, 0, 0, 0, 0]);
    // The views settle after the switch; then ten of the session's ticks pass without a frame.
    await expect.poll(() => loudestHeard(page)).toEqual([0, 0]);
    const before = await page.evaluate(() => ({ ...(window as any).counts }));
    await expect
      .poll(() => page.evaluate(() => (window as any).counts.ticks), { timeout: 20000 })
      .toBeGreaterThan(before.ticks + 10);
    expect(await page.evaluate(() => (window as any).counts.frames)).toBe(before.frames);

    await samJoinsSquad(page, 0.3);
    await expect
      .poll(async () => (await meters(page)).map(({ name, heard }) => [name, heard.map((v) => v > 30)]), { timeout: 20000 })
      .toEqual([
        ["Squad A", [true, true]],
        ["All Players", [false, false]],
      ]);
    await page.context().close();
  });

  it("show only what is heard per channel, and the own voice apart where it is sent", async () => {
    const page = await (await browser.newContext()).newPage();
    // A steady tone for a microphone: the squad's voice activation sends it all along.
    await page.addInitScript(() => ((window as any).__talvaneTestSource = true));
    await joinAsAlex(page);
    await page.getByRole("button", { name: "Mixer", exact: true }).click();

    // Sam joins the squad with a track that carries silence, then speaks into it.
    await samJoinsSquad(page, 0);
    await expect.poll(() => page.locator("footer .route").textContent(), { timeout: 30000 }).toBe("TX · Squad A");
    // Talking lights the own send only: nothing is heard yet.
    expect(await loudestHeard(page)).toEqual([0, 0]);
    await expect
      .poll(async () => (await meters(page)).map(({ name, send }) => [name, send.map((v) => v > 30)]), { timeout: 20000 })
      .toEqual([
        ["Squad A", [true]],
        ["All Players", []],
      ]);

    await page.evaluate(() => ((window as any).samVoice.gain.value = 0.3));
    await expect
      .poll(async () => (await meters(page)).map(({ name, heard }) => [name, heard.map((v) => v > 30)]), { timeout: 20000 })
      .toEqual([
        ["Squad A", [true, true]],
        ["All Players", [false, false]],
      ]);
    // Placed on the right, the squad is heard there alone.
    await page.locator(".strip").first().getByRole("button", { name: "Right" }).click();
    await expect
      .poll(async () => (await meters(page))[0].heard.map((v, side) => (side === 0 ? v : v > 30)), { timeout: 20000 })
      .toEqual([0, true]);
    // Deafened, nothing is played and nothing sent, though Sam still speaks.
    await page.getByRole("button", { name: "Deafen" }).click();
    await expect
      .poll(async () => (await meters(page)).map(({ heard, send }) => [...heard, ...send]), { timeout: 20000 })
      .toEqual([
        [0, 0, 0],
        [0, 0],
      ]);
    await page.context().close();
  });
});
