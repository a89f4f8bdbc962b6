import { createRequire } from "node:module";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { LAB_ORIGIN, launchChromium } from "../../../support/node/chromium";
import { HostStandin, signInvites } from "../../../support/node/host-standin";
import { openTestDocument, openViews } from "../../../support/node/pages";
import { acceptPairChecks, hostSession } from "../../../support/node/hosted-session";

const axePath = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

interface Violation {
  id: string;
  impact: string | null;
  nodes: { target: string[] }[];
}

// Every rule axe-core checks, landmarks and heading order included.
async function violations(page: Page): Promise<string[]> {
  await page.addScriptTag({ path: axePath });
  const found = await page.evaluate(
    async () => (await (window as unknown as { axe: { run(): Promise<{ violations: Violation[] }> } }).axe.run()).violations,
  );
  return found.map((v) => `${v.impact} ${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
}

test.each([
  ["Console", 1280, "http://demo.test"],
  ["Mixer", 1280, "http://demo.test"],
  ["Compact", 1280, "http://demo.test"],
  ["Console", 600, "http://demo.test"],
  ["Mixer", 600, "http://demo.test"],
  ["Console", 1280, LAB_ORIGIN],
] as const)("the %s view at %ipx (%s) has no violation", async (view, width, origin) => {
  const page = await browser.newPage({ viewport: { width, height: 800 } });
  await openTestDocument(page, origin);
  await page.getByRole("button", { name: view, exact: true }).click();
  expect(await page.locator(".shell").getAttribute("class")).toContain(`shell ${view}`);
  expect(await violations(page)).toEqual([]);
  await page.close();
});

test.each(["Join session", "Host session"])("the lobby's %s tab has no violation", async (tab) => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await HostStandin.install(page);
  await openTestDocument(page, "http://desktop.test");
  await page.getByRole("button", { name: tab }).click();
  expect(await violations(page)).toEqual([]);
  await page.close();
});

describe("names a screen reader can use", () => {
  test("a person's mute button and slider carry the display name the row shows", async () => {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await openViews(page, {
      mode: "browser",
      state: {
        invitationMode: true,
        nickname: "Kim",
        selected: 2,
        status: "Live",
        sessionState: { members: [[0], [0], [0, 5]], speakers: [[], [], []], sending: -1, aliases: { 5: "Nia" } },
      },
    });
    expect(await page.locator(".member b").allInnerTexts()).toEqual(["Kim (you)", "Nia"]);
    await page.getByRole("button", { name: "Mute Nia", exact: true }).click();
    expect(await page.getByRole("button", { name: "Unmute Nia", exact: true }).getAttribute("aria-pressed")).toBe("true");
    expect(await page.getByRole("slider", { name: "Nia level", exact: true }).count()).toBe(1);
    expect(await page.getByRole("button", { name: /Taylor/ }).count()).toBe(0);
    await page.close();
  });

  test("invitation buttons say they copy, and the copy is announced", async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: "https://desktop.talvane.test" });
    const page = await context.newPage();
    await HostStandin.install(page);
    await acceptPairChecks(page);
    await openTestDocument(page, "https://desktop.talvane.test");
    await hostSession(page);
    await page.getByText("Invite teammates").click();
    const copy = page.getByRole("button", { name: "Copy invitation for Squad B · Radio" });
    await copy.click();
    await expect
      .poll(() => page.locator(".passes [aria-live=polite]").textContent())
      .toBe("Copied the invitation for Squad B · Radio.");
    await context.close();
  });
});

describe("focus goes where the user continues", () => {
  test("after Review invitation, on the display name, where Enter joins", async () => {
    const page = await browser.newPage({ viewport: { width: 1080, height: 780 } });
    await HostStandin.install(page);
    await openTestDocument(page, "https://desktop.talvane.test");
    const code = `TV1~wss://voice.example.com~${signInvites("APIkey1", "0123456789abcdef0123456789abcdef")[6]}`;
    await page.getByLabel("Private invitation").fill(code);
    await page.getByRole("button", { name: "Review invitation" }).click();
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("placeholder"))).toBe("Display name");
    await page.keyboard.type("Nia");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.locator(".join .mode").textContent()).not.toBe("Desktop · Offline");
    await page.close();
  });

  test.each(["Escape", "F8"])("after recording a shortcut (%s), on the shortcut's list", async (key) => {
    const page = await browser.newPage({ viewport: { width: 1080, height: 780 } });
    await HostStandin.install(page, { local_lab: () => true });
    await openTestDocument(page, "https://desktop.talvane.test");
    await page.getByLabel("Radio", { exact: true }).selectOption("record");
    await page.getByRole("button", { name: "Radio shortcut: press the keys" }).waitFor();
    await page.keyboard.press(key);
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Radio");
    await page.close();
  });
});

test("a listener's console announces no speaking flicker, only changes of state", async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const heard = (speakers: string[]) => ({
    sessionState: {
      members: [[2, 0], [], [0, 1, 2]] as [number[], number[], number[]],
      speakers: [speakers, [], speakers] as [string[], string[], string[]],
      sending: -1,
      aliases: {},
    },
  });
  await openViews(page, { mode: "browser", state: { seat: 2, selected: 0, status: "Live", ...heard([]) } });
  await page.evaluate(() => {
    const w = window as unknown as { announced: string[] };
    w.announced = [];
    new MutationObserver(() => {
      const regions = document.querySelectorAll("[role=status], [role=alert], [aria-live]:not([aria-live=off])");
      w.announced.push([...regions].map((region) => region.textContent).join(" | "));
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  const patch = (state: object) => page.evaluate((s) => (window as unknown as { patch(s: object): void }).patch(s), state);
  for (let n = 0; n < 5; n++) {
    await patch(heard(["Sam"]));
    await expect.poll(() => page.locator(".status .speakers").textContent()).toBe("Sam speaking");
    await patch(heard([]));
  }
  const announced = await page.evaluate(() => [...new Set((window as unknown as { announced: string[] }).announced)]);
  expect(announced.length).toBeLessThanOrEqual(1);
  await patch({ mute: true });
  await expect.poll(() => page.getByRole("status").allTextContents()).toContain("Mic muted");
  await page.close();
});
