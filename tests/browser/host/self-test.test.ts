import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MEDIA_FLAGS, launchChromium } from "../../support/node/chromium";
import { HostStandin, routeSeatService } from "../../support/node/host-standin";
import { openTestDocument } from "../../support/node/pages";

const DESKTOP = "https://desktop.talvane.test";
let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium(MEDIA_FLAGS);
});
afterAll(() => browser?.close());

interface Run {
  page: Page;
  host: HostStandin;
  messages: string[];
}

// The host says yes to "start" and, like the real host may, turns the key steps into talk events.
async function run(options: { lab?: boolean; start?: () => unknown; seatStatus?: number; init?: () => void } = {}): Promise<Run> {
  const page = await (await browser.newContext()).newPage();
  const messages: string[] = [];
  if (options.init) await page.addInitScript(options.init);
  const host = await HostStandin.install(page, {
    local_lab: () => options.lab ?? true,
    diagnostic: async ({ message }) => {
      messages.push(String(message));
      const step = /^key([12])(down|up)$/.exec(String(message));
      if (step) await host.emit("talk-key", [Number(step[1]), step[2] === "down"]);
      return message === "start" ? (options.start ?? (() => true))() : false;
    },
  });
  await routeSeatService(page, () => options.seatStatus);
  await openTestDocument(page, DESKTOP);
  return { page, host, messages };
}

const ended = (messages: string[]) => messages.at(-1) === "done" || messages.at(-1)?.startsWith("failed ");

describe("self-test run", () => {
  it("reports twelve messages on a run that joins, talks on both keys and leaves", async () => {
    const { page, host, messages } = await run();
    await expect.poll(() => ended(messages), { timeout: 30000 }).toBe(true);
    expect(messages).toEqual([
      "start",
      "secure=true mic=true rtc=true",
      "sample TX · Squad A",
      "key1down",
      "sample TX · Shared Radio",
      "key1up",
      "sample TX · Squad A",
      "key2down",
      "sample TX · All Players",
      "key2up",
      "sample TX · Squad A",
      "done",
    ]);
    expect(await page.locator(".join .mode").textContent()).toBe("Desktop · Offline");
    expect(host.of("bindings").at(-1)).toEqual({ keys: [], mouse: false });
    expect(await page.evaluate(() => (window as any).__talvaneTestSource)).toBeUndefined();
    await page.context().close();
  }, 60000);

  it("a session lost during the run ends it failed, not joined again, and a later join uses the microphone", async () => {
    const { page, messages } = await run({
      init: () => {
        // The console itself would join again; the run must not.
        localStorage.setItem("talvane.rejoin", "off");
        const media = navigator.mediaDevices;
        const open = media.getUserMedia.bind(media);
        (window as any).micRequests = 0;
        media.getUserMedia = (constraints) => ((window as any).micRequests++, open(constraints));
      },
    });
    await expect.poll(() => messages.includes("key1down"), { timeout: 30000 }).toBe(true);
    await page.evaluate(() => (window as any).__talvaneRoomDouble.raise("all", "Sam", "disconnected"));
    await expect.poll(() => ended(messages), { timeout: 30000 }).toBe(true);
    expect(messages.at(-1)).toBe("failed Room disconnected");
    expect(await page.locator(".join .mode").textContent()).toBe("Desktop · Offline");
    expect(await page.evaluate(() => (window as any).__talvaneTestSource)).toBeUndefined();
    await page.locator(".join button").click();
    await expect.poll(() => page.locator(".join .mode").textContent()).toBe("Desktop · Live");
    expect(await page.evaluate(() => (window as any).micRequests)).toBe(1);
    await page.context().close();
  }, 60000);

  it("an alert while joining ends the run with exactly its text", async () => {
    const { page, messages } = await run({ seatStatus: 404 });
    await expect.poll(() => ended(messages), { timeout: 30000 }).toBe(true);
    expect(messages).toEqual(["start", "secure=true mic=true rtc=true", "failed Seat unavailable"]);
    await page.context().close();
  });

  it("a join that never goes live ends with Timeout", async () => {
    const { page, host, messages } = await run();
    host.hold("bindings");
    // The run gives up after 120 looks at the join bar, 150 ms apart at the least.
    await expect.poll(() => ended(messages), { timeout: 60000, interval: 500 }).toBe(true);
    expect(messages.slice(2)).toEqual(["failed Timeout"]);
    expect(await page.locator(".join .mode").textContent()).toBe("Desktop · Joining");
    await page.context().close();
  }, 90000);

  it("without microphone capture it reports mic=false and fails at once", async () => {
    const { page, messages } = await run({
      init: () => Object.defineProperty(MediaDevices.prototype, "getUserMedia", { value: undefined }),
    });
    await expect.poll(() => ended(messages), { timeout: 30000 }).toBe(true);
    expect(messages).toEqual(["start", "secure=true mic=false rtc=true", "failed missing microphone API"]);
    await page.context().close();
  });

  it("in invitation mode it fails for want of the join bar", async () => {
    const { page, messages } = await run({ lab: false });
    await expect.poll(() => ended(messages), { timeout: 30000 }).toBe(true);
    expect(messages.at(-1)).toBe("failed missing join bar");
    await page.context().close();
  });

  it.each([
    ["false", () => false],
    ["a rejection", () => Promise.reject("no")],
  ])("after start answered with %s nothing else happens", async (_, start) => {
    const { page, host, messages } = await run({ start });
    await page.waitForSelector(".join");
    await expect.poll(() => messages.length, { timeout: 30000 }).toBeGreaterThan(0);
    // A run that went on would report the page's facts as soon as the answer to "start" came;
    // a call the test makes through the same bridge after that answer comes after such a report.
    await page.evaluate(() => (window as any).__TALVANE__.invoke("local_lab"));
    expect(messages).toEqual(["start"]);
    expect(host.of("bindings")).toEqual([]);
    expect(await page.locator(".join .mode").textContent()).toBe("Desktop · Offline");
    expect(await page.evaluate(() => (window as any).__talvaneTestSource)).toBeUndefined();
    await page.context().close();
  });
});
