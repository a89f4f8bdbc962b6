import { fileURLToPath } from "node:url";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { bundle, scriptPage } from "../support/node/pages";
import { launchChromium, MEDIA_FLAGS, openDocument } from "../support/node/chromium";

// Answered by page.route, so no port is bound; 127.0.0.1 counts as a secure context, which
// AudioWorklet needs.
const ORIGIN = "http://127.0.0.1:18491";

interface Harness {
  shape: { inputs: number; outputs: number; channelCount: number; channelCountMode: string };
  reports: unknown[];
  setRoute(route: number): void;
  stopRenewing(): void;
  setTone(on: boolean): void;
  peaks(): number[];
}

declare global {
  interface Window {
    TalvaneGate: typeof import("../../ui/voice/gate");
    harness: Harness;
  }
}

// Runs in the page: a tone through the real gate, one analyser per output, and the session's
// 100 ms lease renewal.
async function setUpGraph(): Promise<void> {
  const ctx = new AudioContext({ sampleRate: 48000 });
  await window.TalvaneGate.loadGate(ctx);
  const gate = window.TalvaneGate.createGate(ctx);
  const tone = new OscillatorNode(ctx, { frequency: 440 });
  const level = new GainNode(ctx, { gain: 0.5 });
  tone.connect(level).connect(gate);
  const sink = new GainNode(ctx, { gain: 0 });
  sink.connect(ctx.destination);
  const analysers = [0, 1, 2].map((output) => {
    const analyser = new AnalyserNode(ctx, { fftSize: 2048 });
    gate.connect(analyser, output);
    analyser.connect(sink);
    return analyser;
  });
  const reports: unknown[] = [];
  gate.port.onmessage = (event) => reports.push(event.data);
  let route = -1;
  let timer: ReturnType<typeof setInterval> | undefined;
  const renew = () => gate.port.postMessage({ route });
  window.harness = {
    shape: {
      inputs: gate.numberOfInputs,
      outputs: gate.numberOfOutputs,
      channelCount: gate.channelCount,
      channelCountMode: gate.channelCountMode,
    },
    reports,
    setRoute(next) {
      route = next;
      clearInterval(timer);
      renew();
      timer = setInterval(renew, 100);
    },
    stopRenewing: () => clearInterval(timer),
    setTone: (on) => level.gain.setValueAtTime(on ? 0.5 : 0, ctx.currentTime),
    peaks: () =>
      analysers.map((analyser) => {
        const samples = new Float32Array(analyser.fftSize);
        analyser.getFloatTimeDomainData(samples);
        return samples.reduce((peak, v) => Math.max(peak, Math.abs(v)), 0);
      }),
  };
  tone.start();
  await ctx.resume();
}

describe("talk gate in Chromium", () => {
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    const gate = await bundle(fileURLToPath(new URL("../../ui/voice/gate.ts", import.meta.url)), { globalName: "TalvaneGate" });
    browser = await launchChromium(MEDIA_FLAGS);
    page = await browser.newPage();
    await openDocument(page, ORIGIN, "/", scriptPage(gate));
  });

  afterAll(async () => {
    await browser?.close();
  });

  const peaks = () => page.evaluate(() => window.harness.peaks());
  const reports = () => page.evaluate(() => window.harness.reports);
  // Long enough for the message to reach the audio thread and to refill the analysers.
  const settle = () => page.waitForTimeout(400);

  it("routes a tone to the chosen output only, keeps route 0 closed on silence, and expires", async () => {
    await page.evaluate(setUpGraph);
    expect(await page.evaluate(() => window.harness.shape)).toEqual({
      inputs: 1,
      outputs: 3,
      channelCount: 1,
      channelCountMode: "explicit",
    });
    expect(await page.evaluate(() => window.isSecureContext)).toBe(true);

    await page.evaluate(() => window.harness.setRoute(1));
    await settle();
    let [squad, radio, all] = await peaks();
    expect([squad, all]).toEqual([0, 0]);
    expect(radio).toBeGreaterThan(0.3);

    await page.evaluate(() => window.harness.setRoute(2));
    await settle();
    [squad, radio, all] = await peaks();
    expect([squad, radio]).toEqual([0, 0]);
    expect(all).toBeGreaterThan(0.3);

    await page.evaluate(() => {
      window.harness.setTone(false);
      window.harness.setRoute(0);
    });
    await settle();
    expect(await peaks()).toEqual([0, 0, 0]);
    expect(await reports()).toEqual([1, 2, -1]);

    await page.evaluate(() => window.harness.setTone(true));
    await settle();
    [squad, radio, all] = await peaks();
    expect([radio, all]).toEqual([0, 0]);
    expect(squad).toBeGreaterThan(0.3);

    await page.evaluate(() => window.harness.setRoute(1));
    await settle();
    await page.evaluate(() => window.harness.stopRenewing());
    // Still inside the 1.5 s lease of the last message.
    await page.waitForTimeout(1000);
    expect(await reports()).toEqual([1, 2, -1, 0, 1]);
    await page.waitForFunction(() => window.harness.reports.includes("expired"), undefined, { timeout: 5000 });
    await page.waitForTimeout(200);
    expect(await reports()).toEqual([1, 2, -1, 0, 1, "expired", -1]);

    // Silent for good, even with the lease renewed again.
    await page.evaluate(() => window.harness.setRoute(1));
    await settle();
    expect(await peaks()).toEqual([0, 0, 0]);
    expect(await reports()).toEqual([1, 2, -1, 0, 1, "expired", -1]);
  });
});
