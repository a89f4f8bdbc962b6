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

interface FeedFigures {
  slot: number;
  name: string;
  gain: number;
  pan: number;
  peak: number;
}

// Sam (seat 0) listens in all three rooms; scripted seats speak there at the given levels.
async function listener(voices: [room: string, identity: string, level: number][]): Promise<Page> {
  const page = await openSessionPage(browser);
  await page.evaluate(
    async ([list, sam]) => {
      const T = (window as any).T;
      for (const [room, identity, level] of list) T.speak(room, identity, level, "", "sine");
      T.make("sam", 0, T.access(0, sam));
      await T.join("sam");
    },
    [voices, await invitationPasses(0)] as const,
  );
  return page;
}

async function configured(page: Page, key: string, fields: object, wait = 400) {
  return page.evaluate(
    async ([key, fields, wait]) => {
      const T = (window as any).T;
      T.probes[key].session.configure(T.settings(fields));
      await new Promise((r) => setTimeout(r, wait));
      const probe = T.probes[key];
      return {
        feeds: T.feeds(key) as FeedFigures[],
        state: T.lastState(key),
        posts: probe.posts as number[],
        mic: probe.mic.gain.value,
      };
    },
    [key, fields, wait] as const,
  );
}

const gains = (feeds: FeedFigures[]) =>
  Object.fromEntries(feeds.map((feed) => [`${feed.slot}:${feed.name}`, Number(feed.gain.toFixed(4))]));

describe("metering", () => {
  it.each([
    [0.012, false],
    [0.013, true],
  ])("a peak of %s is speech: %s", async (level, speech) => {
    const page = await openSessionPage(browser);
    const result = await page.evaluate(
      async ([level, sam]) => {
        const T = (window as any).T;
        T.speak("s-radio", "seat1", level);
        T.make("sam", 0, T.access(0, sam));
        await T.join("sam");
        const settings = T.settings({ mute: true });
        T.probes.sam.session.configure(settings);
        const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));
        // Until the voice has reached the mixer's meter; then one mix of what it measures.
        const deadline = performance.now() + 30000;
        while (Math.abs((T.feeds("sam")[0]?.peak ?? 0) - level) > 1e-6 && performance.now() < deadline) await wait(5);
        T.probes.sam.session.configure(settings);
        const heard = T.lastState("sam").speakers;
        const peak = T.feeds("sam")[0].peak;
        if (!heard[1].length) return { heard, peak };
        // Silence, then watch the hold run out.
        T.signals["seat1@s-radio"].set(0);
        const silent = performance.now();
        while (T.lastState("sam").speakers[1].length && performance.now() - silent < 30000) await wait(5);
        return { heard, peak, released: performance.now() - silent, after: T.lastState("sam").speakers };
      },
      [level, await invitationPasses(0)] as const,
    );
    expect(result.peak).toBeCloseTo(level, 6);
    if (!speech) {
      expect(result.heard).toEqual([[], [], []]);
    } else {
      expect(result.heard).toEqual([[], ["Riley"], []]);
      expect(result.after).toEqual([[], [], []]);
      // The 0.28 s hold outlasts the last loud tick, which is at most one tick before the silence;
      // a late machine only makes this longer, so the lower bound is all that is told here.
      expect(result.released).toBeGreaterThan(180);
    }
    await page.close();
  });
});

describe("mixing", () => {
  it.each<[string, object, Record<string, number>, string[][]]>([
    [
      "no priority plays every channel at its volume",
      {},
      { "0:Alex": 1, "1:Riley": 1, "2:Quinn": 1 },
      [["Alex"], ["Riley"], ["Quinn"]],
    ],
    [
      "a speaking priority channel ducks the others",
      { priority: 1 },
      { "0:Alex": 0.35, "1:Riley": 1, "2:Quinn": 0.35 },
      [["Alex"], ["Riley"], ["Quinn"]],
    ],
    [
      "a disabled priority channel has no speakers and ducks nobody",
      { priority: 1, disabled: { 1: true } },
      { "0:Alex": 1, "1:Riley": 0, "2:Quinn": 1 },
      [["Alex"], [], ["Quinn"]],
    ],
    [
      "a muted member is no speaker and is silent",
      { disabled: { Alex: true } },
      { "0:Alex": 0, "1:Riley": 1, "2:Quinn": 1 },
      [[], ["Riley"], ["Quinn"]],
    ],
  ])("%s", async (_, fields, expected, speakers) => {
    const page = await listener([
      ["s-a", "seat2", 0.3],
      ["s-radio", "seat1", 0.3],
      ["s-all", "seat4", 0.3],
    ]);
    const result = await configured(page, "sam", { mute: true, ...fields });
    expect(gains(result.feeds)).toEqual(expected);
    expect(result.state.speakers).toEqual(speakers);
    await page.close();
  });

  it("plays at channel times member level, places channels and sets the mic gain from the own level", async () => {
    const page = await openSessionPage(browser);
    await page.evaluate(
      async (taylor) => {
        const T = (window as any).T;
        T.speak("s-b", "seat1", 0.3, "", "sine");
        T.speak("s-all", "seat0", 0.3, "", "sine");
        T.make("taylor", 5, T.access(5, taylor));
        await T.join("taylor");
      },
      await invitationPasses(5),
    );
    const result = await configured(page, "taylor", {
      levels: { 0: 85, 1: 100, 2: 40, Riley: 72, Taylor: 50 },
      pan: ["Right", "Both", "Left"],
    });
    expect(gains(result.feeds)).toEqual({ "0:Riley": 0.612, "2:Sam": 0.4 });
    expect(result.feeds.map((feed) => [feed.name, feed.pan])).toEqual([
      ["Riley", 1],
      ["Sam", -1],
    ]);
    expect(result.mic).toBe(0.5);
    await page.close();
  });

  it.each<[string, object, number, string[][]]>([
    ["deafen silences every feed and closes the mic", { deaf: true }, 0, [[], [], []]],
    ["mute closes the mic and keeps playing", { mute: true }, 1, [["Alex"], ["Riley"], []]],
  ])("%s", async (_, fields, gain, speakers) => {
    const page = await listener([
      ["s-a", "seat2", 0.3],
      ["s-radio", "seat1", 0.3],
    ]);
    // Talking first, so the change to route -1 is seen.
    await configured(page, "sam", { keys: { pad: "Mouse4" } }, 200);
    const result = await configured(page, "sam", { keys: { pad: "Mouse4" }, ...fields });
    expect(result.posts.slice(0, 1)).toEqual([1]);
    expect(result.posts.at(-1)).toBe(-1);
    expect(result.posts.slice(result.posts.indexOf(-1)).every((route) => route === -1)).toBe(true);
    expect(result.state.sending).toBe(-1);
    expect(result.feeds.map((feed) => feed.gain)).toEqual([gain, gain]);
    expect(result.state.speakers).toEqual(speakers);
    await page.close();
  });
});
