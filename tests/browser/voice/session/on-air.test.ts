import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchChromium, MEDIA_FLAGS } from "../../../support/node/chromium";
import { openSessionPage } from "../../../support/node/pages";
import { invitationPasses } from "../../../support/node/passes";

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium(MEDIA_FLAGS);
});
afterAll(() => browser?.close());

// Sam (seat 0) joined in all three rooms with the microphone's level at 0, so once the radio is
// let go nothing opens the squad route by voice and `sending` falls straight to -1.
async function sam(): Promise<Page> {
  const page = await openSessionPage(browser);
  await page.evaluate(
    async (passes) => {
      const T = (window as any).T;
      T.make("sam", 0, T.access(0, passes));
      await T.join("sam");
      const probe = T.probes.sam;
      probe.changes = [];
      probe.onState = (state: { sending: number }) => {
        if (probe.changes.at(-1)?.sending !== state.sending)
          probe.changes.push({ at: performance.now(), sending: state.sending });
      };
      T.quiet = (fields: object) => T.settings({ levels: { 0: 100, 1: 100, 2: 100, Sam: 0 }, ...fields });
      probe.session.configure(T.quiet({ keys: { pad: "Mouse4" } }));
      while (T.lastState("sam").sending !== 1) await new Promise((r) => setTimeout(r, 10));
    },
    await invitationPasses(0),
  );
  return page;
}

// Releases the radio with the tail, then applies each step's settings at once, so a step lands
// inside the tail however slow the machine. Waits for a route posted after the tail's end (what
// a tail left running would post) and, with `off`, for `sending` to leave the radio; returns
// the changes of `sending` since the release (milliseconds from it) and the routes posted.
interface Released {
  changes: { after: number; sending: number }[];
  posts: number[];
  // Per step, how many of `posts` came before it.
  steps: number[];
}

function afterRelease(page: Page, tail: number, steps: object[], off: boolean): Promise<Released> {
  return page.evaluate(
    async ([tail, steps, off]): Promise<Released> => {
      const T = (window as any).T;
      const probe = T.probes.sam;
      const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
      const posted = probe.posts.length;
      const released = performance.now();
      probe.session.configure(T.quiet({ tail }));
      const marks: number[] = [];
      for (const fields of steps) {
        marks.push(probe.posts.length - posted);
        probe.session.configure(T.quiet({ tail, ...fields }));
      }
      const deadline = released + tail + 30000;
      while (performance.now() < released + tail) await sleep(10);
      const ended = probe.posts.length;
      const done = () => probe.posts.length > ended && (!off || T.lastState("sam").sending === -1);
      while (!done() && performance.now() < deadline) await sleep(10);
      return {
        changes: probe.changes
          .filter((c: { at: number }) => c.at >= released)
          .map((c: { at: number; sending: number }) => ({ after: c.at - released, sending: c.sending })),
        posts: probe.posts.slice(posted),
        steps: marks,
      };
    },
    [tail, steps, off] as const,
  );
}

describe("release delay", () => {
  it.each([0, 100, 300, 500])("a release delay of %i ms keeps the radio on air that long", async (tail) => {
    const page = await sam();
    const { changes, posts } = await afterRelease(page, tail, [], true);
    expect(changes.map((c) => c.sending)).toEqual([-1]);
    // A timer never fires early, so this bound holds on any machine; the tail's exact length is
    // the release tail's own test.
    expect(changes[0].after).toBeGreaterThanOrEqual(tail);
    // The release itself posts the radio again only while a tail runs.
    expect(posts[0] === 1).toBe(tail > 0);
    await page.close();
  });

  it("a press inside the tail continues the same transmission", async () => {
    const page = await sam();
    const { changes, posts } = await afterRelease(page, 300, [{ keys: { pad: "Mouse4" } }], false);
    expect(changes).toEqual([]);
    // Never a squad or empty route in between, not even when the tail would have ended, so the
    // gate's run (and its cap) goes on unbroken.
    expect(posts.length).toBeGreaterThan(2);
    expect(posts.every((route) => route === 1)).toBe(true);
    await page.close();
  });

  it.each([
    ["a mute", { mute: true }],
    ["a deafen", { deaf: true }],
    ["a dropped key", { tail: 0 }],
  ])("%s inside the tail cuts at once", async (_, fields) => {
    const page = await sam();
    const { changes, posts, steps } = await afterRelease(page, 500, [fields], true);
    expect(changes.map((c) => c.sending)).toEqual([-1]);
    // Told from a tail that runs out by what the session posts: the tail posts the radio until
    // its 500 ms are over, a cut never again from the step on.
    expect(posts.slice(0, steps[0])).toContain(1);
    expect(posts.slice(steps[0])).not.toContain(1);
    await page.close();
  });
});

// Every microphone opened in this page is silent, so any sound at the gate's input or in a track
// Sam publishes would be a cue that leaked into the talk path.
const SILENT_MICROPHONE =
  "navigator.mediaDevices.getUserMedia = async () => new AudioContext().createMediaStreamDestination().stream;";

interface Heard {
  // Loudest sample seen at the gate's input and in Riley's feeds of Sam.
  gate: number;
  published: number;
  // Per cue started so far: its loudest sample and the frequency of its strongest bin.
  cues: { peak: number; hz: number }[];
}

// Applies the settings to Sam, then listens for 400 ms.
function listen(page: Page, fields: object): Promise<Heard> {
  return page.evaluate(async (fields): Promise<Heard> => {
    const T = (window as any).T;
    const probe = T.probes.sam;
    probe.session.configure(T.settings({ cues: true, ...fields }));
    const time = new Float32Array(2048);
    const peak = (meter: AnalyserNode) => {
      meter.getFloatTimeDomainData(time);
      return time.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
    };
    const heard = { gate: 0, published: 0, cues: [] as { peak: number; hz: number; db: number }[] };
    for (let k = 0; k < 40; k++) {
      heard.gate = Math.max(heard.gate, peak(probe.gateInput));
      for (const feed of T.probes.riley ? T.feeds("riley") : [])
        if (feed.name === "Sam") heard.published = Math.max(heard.published, feed.peak);
      probe.tones.forEach(({ meter }: { meter: AnalyserNode }, i: number) => {
        const cue = (heard.cues[i] ??= { peak: 0, hz: 0, db: -Infinity });
        cue.peak = Math.max(cue.peak, peak(meter));
        const bins = new Float32Array(meter.frequencyBinCount);
        meter.getFloatFrequencyData(bins);
        const strongest = bins.indexOf(Math.max(...bins));
        if (bins[strongest] > cue.db) {
          cue.db = bins[strongest];
          cue.hz = (strongest * probe.context.sampleRate) / meter.fftSize;
        }
      });
      await new Promise((r) => setTimeout(r, 10));
    }
    return { ...heard, cues: heard.cues.map(({ peak, hz }) => ({ peak, hz })) };
  }, fields);
}

// Sam alone, joined, with the page's own sound source.
async function samAlone(init: string): Promise<Page> {
  const page = await openSessionPage(browser, init);
  await page.evaluate(
    async (sam) => {
      const T = (window as any).T;
      T.make("sam", 0, T.access(0, sam));
      await T.join("sam");
    },
    await invitationPasses(0),
  );
  return page;
}

describe("on-air cues", () => {
  it("going on and off air on the radio plays two different cues that reach neither the gate nor a published track", async () => {
    const page = await openSessionPage(browser, SILENT_MICROPHONE);
    const seats = await Promise.all([1, 0].map((seat) => invitationPasses(seat)));
    await page.evaluate(async ([riley, sam]) => {
      const T = (window as any).T;
      T.make("riley", 1, T.access(1, riley));
      T.make("sam", 0, T.access(0, sam));
      for (const key of ["riley", "sam"]) await T.join(key);
      T.probes.riley.session.configure(T.settings({ mute: true }));
    }, seats);
    const on = await listen(page, { keys: { pad: "Mouse4" } });
    const off = await listen(page, {});
    expect(on.cues).toHaveLength(1);
    expect(off.cues).toHaveLength(2);
    const [keyUp, roger] = [on.cues[0], off.cues[1]];
    expect(keyUp.peak).toBeGreaterThan(0.02);
    expect(roger.peak).toBeGreaterThan(0.02);
    // The key-up cue rises above the roger tone, so the two cannot trade places unnoticed.
    expect(keyUp.hz).toBeGreaterThan(roger.hz * 1.2);
    for (const heard of [on, off]) {
      expect(heard.gate).toBe(0);
      expect(heard.published).toBe(0);
    }
    await page.close();
  });

  it("deafening while on air plays no cue: a deafened console plays nothing at all", async () => {
    const page = await samAlone(SILENT_MICROPHONE);
    const on = await listen(page, { keys: { pad: "Mouse4" } });
    expect(on.cues).toHaveLength(1);
    // Deafened, the radio key still held: the console goes off air without its roger tone.
    const deafened = await listen(page, { keys: { pad: "Mouse4" }, deaf: true });
    expect(await page.evaluate(() => (window as any).T.lastState("sam").sending)).toBe(-1);
    expect(deafened.cues).toHaveLength(1);
    await page.close();
  });

  it.each([
    ["voice activation on the squad", true, {}],
    ["the radio with the sound off", false, { keys: { pad: "Mouse4" } }],
  ])("%s plays no cue", async (_, cues, fields) => {
    // The desktop self-test's tone stands in for a voice, so the squad route opens by itself.
    const page = await samAlone("window.__TALVANE__ = {}; window.__talvaneTestSource = true;");
    const heard = await listen(page, { ...fields, cues });
    // The gate's meter hears the tone, so the silence it reports elsewhere is real.
    expect(heard.gate).toBeGreaterThan(0.05);
    const result = await page.evaluate(() => {
      const T = (window as any).T;
      // The self-test's own tone is the one oscillator expected.
      return { sending: T.lastState("sam").sending, tones: T.probes.sam.tones.length };
    });
    expect(result.sending).toBe(cues ? 0 : 1);
    expect(result.tones).toBe(1);
    await page.close();
  });
});
