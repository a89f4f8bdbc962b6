import { fileURLToPath } from "node:url";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { bundle, scriptPage } from "../../../support/node/pages";
import { launchChromium, MEDIA_FLAGS, openDocument } from "../../../support/node/chromium";

// Answered by page.route, so no port is bound; 127.0.0.1 counts as a secure context, which
// AudioWorklet needs.
const ORIGIN = "http://127.0.0.1:18491";

interface Harness {
  shape: { inputs: number; outputs: number; channelCount: number; channelCountMode: string };
  reports: unknown[];
  // performance.now() when each report came, and when the renewals stopped.
  reportTimes: number[];
  stoppedAt: number;
  audioTime(): number;
  setRoute(route: number): void;
  stopRenewing(): void;
  setTone(on: boolean): void;
  peaks(): number[];
}

declare global {
  interface Window {
    TalvaneGate: typeof import("../../../../ui/voice/gate");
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
  const reportTimes: number[] = [];
  gate.port.onmessage = (event) => {
    reports.push(event.data);
    reportTimes.push(performance.now());
  };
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
    reportTimes,
    stoppedAt: 0,
    audioTime: () => ctx.currentTime,
    setRoute(next) {
      route = next;
      clearInterval(timer);
      renew();
      timer = setInterval(renew, 100);
    },
    stopRenewing() {
      clearInterval(timer);
      window.harness.stoppedAt = performance.now();
    },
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
    const gate = await bundle(fileURLToPath(new URL("../../../../ui/voice/gate.ts", import.meta.url)), {
      globalName: "TalvaneGate",
    });
    browser = await launchChromium(MEDIA_FLAGS);
    page = await browser.newPage();
    await openDocument(page, ORIGIN, "/", scriptPage(gate));
  });

  afterAll(async () => {
    await browser?.close();
  });

  const reports = () => page.evaluate(() => window.harness.reports);
  // Per output: 0 when silent, "tone" when it carries the tone, else the peak itself.
  const heard = () => page.evaluate(() => window.harness.peaks().map((peak) => (peak === 0 ? 0 : peak > 0.3 ? "tone" : peak)));
  // Until the outputs carry what is expected and the gate has reported the route it took.
  async function settles(outputs: (0 | "tone")[], reported: unknown[]): Promise<void> {
    await expect.poll(reports, { timeout: 30000 }).toEqual(reported);
    await expect.poll(heard, { timeout: 30000 }).toEqual(outputs);
  }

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
    await settles([0, "tone", 0], [1]);

    await page.evaluate(() => window.harness.setRoute(2));
    await settles([0, 0, "tone"], [1, 2]);

    // Silence on route 0 is reported closed; an open gate would have reported 0 before that.
    await page.evaluate(() => {
      window.harness.setTone(false);
      window.harness.setRoute(0);
    });
    await settles([0, 0, 0], [1, 2, -1]);

    await page.evaluate(() => window.harness.setTone(true));
    await settles(["tone", 0, 0], [1, 2, -1, 0]);

    await page.evaluate(() => window.harness.setRoute(1));
    await settles([0, "tone", 0], [1, 2, -1, 0, 1]);
    await page.evaluate(() => window.harness.stopRenewing());
    await expect.poll(reports, { timeout: 30000 }).toEqual([1, 2, -1, 0, 1, "expired", -1]);
    // The lease runs on the audio clock from a renewal at most 100 ms before the stop; a loaded
    // machine only holds that clock back, so the lease cannot run out sooner than this.
    const { expiredAt, stoppedAt } = await page.evaluate(() => ({
      expiredAt: window.harness.reportTimes[window.harness.reports.indexOf("expired")],
      stoppedAt: window.harness.stoppedAt,
    }));
    expect(expiredAt - stoppedAt).toBeGreaterThanOrEqual(1000);

    // Silent for good, even with the lease renewed again: watched over a third of a second of
    // audio rendered after the renewal (audio time, which a loaded machine stretches), enough for
    // the message to reach the audio thread and for an open gate to fill the analysers.
    const renewed = await page.evaluate(() => (window.harness.setRoute(1), window.harness.audioTime()));
    await page.waitForFunction((renewed) => window.harness.audioTime() > renewed + 0.3, renewed, {
      timeout: 30000,
      polling: 20,
    });
    expect(await heard()).toEqual([0, 0, 0]);
    expect(await reports()).toEqual([1, 2, -1, 0, 1, "expired", -1]);
  });
});
