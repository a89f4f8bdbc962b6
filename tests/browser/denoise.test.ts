import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { LAB_ORIGIN, launchChromium, openDocument } from "../support/node/chromium";
import { bundle, pageScript, scriptPage } from "../support/node/pages";

let browser: Browser;
let page: Page;
beforeAll(async () => {
  browser = await launchChromium();
  page = await browser.newPage();
  await openDocument(page, LAB_ORIGIN, "/", scriptPage(await bundle(pageScript("denoise.ts"), { globalName: "Denoise" })));
});
afterAll(() => browser?.close());

// Renders two seconds of a sound through the suppressor offline; the mean power in dBFS of the
// last second, before and after.
function through(sound: "fan" | "voice"): Promise<{ before: number; after: number; delay: number }> {
  return page.evaluate(async (sound) => {
    const rate = 48000;
    const ctx = new OfflineAudioContext(1, 2 * rate, rate);
    const buffer = ctx.createBuffer(1, 2 * rate, rate);
    const samples = buffer.getChannelData(0);
    let seed = 7;
    const random = () => (seed = (seed * 1664525 + 1013904223) >>> 0) / 2 ** 31 - 1;
    // A fan: noise that is mostly low in pitch, with a hum.
    let low = 0;
    for (let i = 0; i < samples.length; i++) {
      const t = i / rate;
      low += 0.05 * (random() - low);
      samples[i] =
        sound === "fan"
          ? 0.08 * low + 0.006 * Math.sin(2 * Math.PI * 120 * t)
          : t % 0.5 < 0.3
            ? 0.2 *
              (Math.sin(2 * Math.PI * 180 * t) + 0.6 * Math.sin(2 * Math.PI * 360 * t) + 0.3 * Math.sin(2 * Math.PI * 540 * t))
            : 0;
    }
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    const denoiser = await (window as any).Denoise.createDenoiser(ctx);
    source.connect(denoiser).connect(ctx.destination);
    source.start();
    const out = (await ctx.startRendering()).getChannelData(0);
    const power = (data: Float32Array) => {
      let sum = 0;
      for (let i = rate; i < 2 * rate; i++) sum += data[i] * data[i];
      return 10 * Math.log10(sum / rate);
    };
    // The frames of silence before the first sound comes out; the sound starts at the first frame.
    return { before: power(samples), after: power(out), delay: out.findIndex((x) => x !== 0) };
  }, sound);
}

describe("strong noise suppression", () => {
  it("takes most of a fan's steady noise away and leaves a voice, one 10 ms frame late", async () => {
    const fan = await through("fan");
    expect(fan.after).toBeLessThan(fan.before - 15);
    const voice = await through("voice");
    expect(voice.after).toBeGreaterThan(voice.before - 6);
    expect(voice.delay).toBeGreaterThanOrEqual(480);
  });
});
