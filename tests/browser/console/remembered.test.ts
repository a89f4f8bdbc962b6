import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MEDIA_FLAGS, launchChromium } from "../../support/node/chromium";
import { HostStandin, signInvites } from "../../support/node/host-standin";
import { openTestDocument } from "../../support/node/pages";

const DESKTOP = "https://desktop.talvane.test";
const SECRET = "0123456789abcdef0123456789abcdef";
const STORED = "talvane.session";
let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium(MEDIA_FLAGS);
});
afterAll(() => browser?.close());

// A desktop lobby; the page's storage lasts as long as the test's browser context, across reloads.
async function lobby(): Promise<{ page: Page; host: HostStandin }> {
  const page = await (await browser.newContext()).newPage();
  const host = await HostStandin.install(page);
  await openTestDocument(page, DESKTOP);
  await page.waitForSelector(".lobby");
  return { page, host };
}

const code = (seat: number, expiresIn = 7200) =>
  `TV1~wss://voice.example.com~${signInvites("APIkey1", SECRET, Math.floor(Date.now() / 1000) - 7200 + expiresIn)[seat]}`;
const stored = (page: Page) => page.evaluate((key) => localStorage.getItem(key), STORED);
const rejoin = (page: Page) => page.locator(".rejoin button");
const status = (page: Page) => page.locator(".join .mode").textContent();

async function accept(page: Page, text: string, remember: boolean) {
  await page.getByLabel("Private invitation").fill(text);
  if (remember) await page.getByLabel("Remember on this computer until it expires").check();
  await page.getByRole("button", { name: "Review invitation" }).click();
  await page.waitForSelector(".invite-bar");
}

async function reload(page: Page) {
  await page.reload();
  await page.waitForSelector(".lobby");
}

describe("a session remembered on this computer", () => {
  it("survives a reload, is offered under the name joined with, and rejoins", async () => {
    const { page } = await lobby();
    const seat6 = code(6);
    await accept(page, seat6, true);
    await page.getByLabel("Display name").fill("  Jo ");
    await page.locator(".join > button").click();
    await expect.poll(() => status(page)).toBe("Desktop · Live");
    await page.locator(".join > button").click();
    await reload(page);
    expect(await rejoin(page).textContent()).toBe("Rejoin Friday Night as Jo");
    expect(await page.locator(".rejoin p").textContent()).toMatch(/^Squad B · Player 3 · voice\.example\.com · until .+$/);
    await rejoin(page).click();
    await expect.poll(() => status(page)).toBe("Desktop · Live");
    expect(await page.locator(".invite-bar > span").first().textContent()).toBe("Squad B · Player 3 · voice.example.com");
    expect(await page.getByLabel("Display name").inputValue()).toBe("Jo");
    expect(JSON.parse((await stored(page))!)).toEqual({ code: seat6, name: "Jo" });
    await page.context().close();
  });

  it("is off by default: nothing is kept and nothing offered", async () => {
    const { page } = await lobby();
    expect(await page.getByLabel("Remember on this computer until it expires").isChecked()).toBe(false);
    await accept(page, code(3), false);
    expect(await stored(page)).toBeNull();
    await reload(page);
    expect(await rejoin(page).count()).toBe(0);
    await page.context().close();
  });

  it("Change session deletes it", async () => {
    const { page } = await lobby();
    await accept(page, code(3), true);
    expect(await stored(page)).not.toBeNull();
    await page.getByRole("button", { name: "Change session" }).click();
    // Asked first; keeping it changes nothing.
    await page.getByRole("button", { name: "Keep session" }).click();
    expect(await stored(page)).not.toBeNull();
    await page.getByRole("button", { name: "Change session" }).click();
    await page.getByRole("button", { name: "Discard session" }).click();
    expect(await stored(page)).toBeNull();
    expect(await rejoin(page).count()).toBe(0);
    await reload(page);
    expect(await rejoin(page).count()).toBe(0);
    await page.context().close();
  });

  it("expiry deletes it, in a running lobby and on the next start", async () => {
    const { page } = await lobby();
    await accept(page, code(3, 4), true);
    await reload(page);
    expect(await rejoin(page).textContent()).toBe("Rejoin Friday Night");
    await expect.poll(() => rejoin(page).count(), { timeout: 8000 }).toBe(0);
    expect(await stored(page)).toBeNull();

    await page.evaluate(
      ([key, value]) => localStorage.setItem(key, value),
      [STORED, JSON.stringify({ code: code(3, -60), name: "Jo" })],
    );
    await reload(page);
    expect(await rejoin(page).count()).toBe(0);
    expect(await stored(page)).toBeNull();
    await page.context().close();
  });

  it("a host keeps its own seat's code with the session's eight codes, never the key or the secret", async () => {
    const { page } = await lobby();
    await page.route("https://voice.example.com/rtc/validate**", (route) => route.fulfill({ status: 200, body: "success" }));
    await page.getByRole("button", { name: "Host session" }).click();
    await page.getByLabel("LiveKit server").fill("wss://voice.example.com");
    await page.getByLabel("API key").fill("APIkey1");
    await page.getByLabel("API secret").fill(SECRET);
    await page.getByLabel("Remember on this computer until it expires").check();
    await page.getByRole("button", { name: "Create private session" }).click();
    await page.waitForSelector(".invite-bar");
    const kept = JSON.parse((await stored(page))!);
    expect(kept.name).toBe("");
    expect(kept.code).toMatch(/^TV1~wss:\/\/voice\.example\.com~/);
    expect(kept.codes).toHaveLength(8);
    expect(kept.codes[0]).toBe(kept.code);
    const everything = await page.evaluate(() => JSON.stringify({ ...localStorage }));
    expect(everything).not.toContain(SECRET);
    await reload(page);
    await rejoin(page).click();
    expect(await page.locator(".invite-bar > span").first().textContent()).toBe("Squad A · Radio · voice.example.com");
    await page.getByText("Invite teammates").click();
    expect(await page.locator(".passes button").count()).toBe(7);
    await page.context().close();
  });

  it.each(["not json", '{"code":"TV1~wss://voice.example.com~a~b~c"}', '{"code":7}', "[]"])(
    "a stored value %s is deleted rather than offered",
    async (value) => {
      const { page } = await lobby();
      await page.evaluate(([key, v]) => localStorage.setItem(key, v), [STORED, value]);
      await reload(page);
      expect(await rejoin(page).count()).toBe(0);
      expect(await stored(page)).toBeNull();
      await page.context().close();
    },
  );
});
