import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchChromium, MEDIA_FLAGS } from "../support/node/chromium";
import { openSessionPage } from "../support/node/pages";
import { invitationPasses } from "../support/node/passes";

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

// Runs the steps (milliseconds after the release, settings fields) and then watches for a while;
// returns when `sending` changed after the release, in milliseconds from it, and the routes posted.
interface Released {
  changes: { after: number; sending: number }[];
  posts: number[];
}

function afterRelease(page: Page, tail: number, steps: [number, object][], watch: number): Promise<Released> {
  return page.evaluate(
    async ([tail, steps, watch]): Promise<Released> => {
      const T = (window as any).T;
      const probe = T.probes.sam;
      const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
      const posted = probe.posts.length;
      const released = performance.now();
      probe.session.configure(T.quiet({ tail }));
      for (const [at, fields] of steps) {
        await sleep(at - (performance.now() - released));
        probe.session.configure(T.quiet({ tail, ...fields }));
      }
      await sleep(watch);
      return {
        changes: probe.changes
          .filter((c: { at: number }) => c.at >= released)
          .map((c: { at: number; sending: number }) => ({ after: c.at - released, sending: c.sending })),
        posts: probe.posts.slice(posted),
      };
    },
    [tail, steps, watch] as const,
  );
}

describe("release delay", () => {
  it.each([0, 100, 300, 500])("a release delay of %i ms keeps the radio on air that long", async (tail) => {
    const page = await sam();
    const { changes } = await afterRelease(page, tail, [], tail + 400);
    expect(changes.map((c) => c.sending)).toEqual([-1]);
    expect(changes[0].after).toBeGreaterThanOrEqual(tail);
    expect(changes[0].after).toBeLessThan(tail + 120);
    await page.close();
  });

  it("a press inside the tail continues the same transmission", async () => {
    const page = await sam();
    const { changes, posts } = await afterRelease(page, 300, [[150, { keys: { pad: "Mouse4" } }]], 500);
    expect(changes).toEqual([]);
    // Never a squad or empty route in between, so the gate's run (and its cap) goes on unbroken.
    expect(posts.length).toBeGreaterThan(0);
    expect(posts.every((route) => route === 1)).toBe(true);
    await page.close();
  });

  it.each([
    ["a mute", { mute: true }],
    ["a deafen", { deaf: true }],
    ["a dropped key", { tail: 0 }],
  ])("%s inside the tail cuts at once", async (_, fields) => {
    const page = await sam();
    const { changes } = await afterRelease(page, 500, [[100, fields]], 300);
    expect(changes.map((c) => c.sending)).toEqual([-1]);
    expect(changes[0].after).toBeLessThan(100 + 60);
    await page.close();
  });
});
