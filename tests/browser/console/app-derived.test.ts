import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { LAB_ORIGIN, MEDIA_FLAGS, launchChromium } from "../../support/node/chromium";
import { HostStandin, routeSeatService, signInvites } from "../../support/node/host-standin";
import { openTestDocument } from "../../support/node/pages";

const SECRET = "0123456789abcdef0123456789abcdef";
let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium(MEDIA_FLAGS);
});
afterAll(() => browser?.close());

const channelNames = (page: Page) => page.locator(".side .channel .name").allInnerTexts();
const status = (page: Page) => page.locator(".main .status .speakers").textContent();
const memberNames = (page: Page) => page.locator(".main .member b").allTextContents();
const double = (page: Page, call: string, ...args: unknown[]) =>
  page.evaluate(([c, a]) => (window as any).__talvaneRoomDouble[c as string](...(a as unknown[])), [call, args] as const);

// A scripted participant that talks: a tone published into the room double.
const talk = (page: Page, room: string, identity: string) =>
  page.evaluate(
    ([r, id]) => {
      const ctx = new AudioContext();
      const tone = ctx.createOscillator();
      const out = ctx.createMediaStreamDestination();
      tone.connect(out);
      tone.start();
      (window as any).__talvaneRoomDouble.publish(r, id, out.stream.getAudioTracks()[0]);
    },
    [room, identity] as const,
  );

describe("derived values", () => {
  it("demo: the fixed table, Riley on the radio until muted", async () => {
    const page = await (await browser.newContext()).newPage();
    await openTestDocument(page, "http://demo.test");
    await page.waitForSelector(".side");
    expect((await channelNames(page)).map((n) => n.split("\n")[0])).toEqual(["Squad A", "Shared Radio", "All Players"]);
    expect(await page.locator(".session").textContent()).toContain("8 connected");
    expect(await status(page)).toBe("Riley speaking");
    await page.getByRole("button", { name: "Mute Riley" }).click();
    expect(await status(page)).toBe("No one speaking");
    await page.context().close();
  });

  it("browser client seat 5: Squad B, no radio, listen-only all, members from the session", async () => {
    const page = await (await browser.newContext()).newPage();
    await routeSeatService(page);
    await openTestDocument(page, LAB_ORIGIN);
    await page.getByLabel("Player", { exact: true }).selectOption("5");
    expect(await page.locator(".session").textContent()).toContain("0 connected");
    await page.locator(".join button").click();
    await expect.poll(() => page.locator(".join .mode").textContent()).toBe("Browser · Live");
    expect((await channelNames(page)).map((n) => n.split("\n"))).toEqual([
      ["Squad B", "Voice activation"],
      ["All Players", "Listen only"],
    ]);
    expect(await page.locator("footer .talk").count()).toBe(0);
    await expect.poll(() => page.locator(".session").textContent()).toContain("1 connected");
    await double(page, "join", "all", "Sam");
    await expect.poll(() => page.locator(".session").textContent()).toContain("2 connected");
    await page.context().close();
  });

  it("invitation: own nickname, aliases of others, Player n+1 without one, speakers by display name", async () => {
    const page = await (await browser.newContext()).newPage();
    const host = await HostStandin.install(page);
    const entries = signInvites("APIkey1", SECRET);
    host.answer("invites", () => entries);
    const session = JSON.parse(Buffer.from(entries[0].split(".")[1], "base64url").toString()).video.room.split("-")[0];
    await openTestDocument(page, "https://desktop.talvane.test");
    await page.getByRole("button", { name: "Host session" }).click();
    await page.getByLabel("LiveKit server").fill("wss://voice.example.com");
    await page.getByLabel("API key").fill("APIkey1");
    await page.getByLabel("API secret").fill(SECRET);
    await page.getByRole("button", { name: "Create private session" }).click();
    await page.getByLabel("Display name").fill(" Ana ");
    await page.locator(".join button").click();
    await expect.poll(() => page.locator(".join .mode").textContent()).toBe("Desktop · Live");
    await double(page, "join", `${session}-radio`, "seat1", "Kim");
    await expect.poll(() => memberNames(page)).toEqual(["Ana (you)", "Kim"]);
    await talk(page, `${session}-radio`, "seat1");
    await expect.poll(() => status(page)).toBe("Kim speaking");
    await double(page, "join", `${session}-all`, "seat3");
    await page.locator(".side .channel", { hasText: "All Players" }).click();
    await expect.poll(() => memberNames(page)).toEqual(["Ana (you)", "Player 4"]);
    await page.context().close();
  });

  it("talk input held while joining reaches the session on the transition to Live", async () => {
    const page = await (await browser.newContext()).newPage();
    const host = await HostStandin.install(page, { local_lab: () => true });
    await routeSeatService(page);
    await openTestDocument(page, "https://desktop.talvane.test");
    const bindings = host.hold("bindings");
    await page.locator(".join button").click();
    await bindings.called;
    await host.emit("talk-key", [2, true]);
    bindings.release(null);
    await expect.poll(() => page.locator(".join .mode").textContent()).toBe("Desktop · Live");
    await expect.poll(() => page.locator("footer .route").textContent()).toBe("TX · All Players");
    await page.context().close();
  });

  it("a level changed while live reaches the session at once", async () => {
    const page = await (await browser.newContext()).newPage();
    await page.addInitScript(() => ((window as any).__talvaneTestSource = true));
    await HostStandin.install(page, { local_lab: () => true });
    await routeSeatService(page);
    await openTestDocument(page, "https://desktop.talvane.test");
    await page.locator(".join button").click();
    await expect.poll(() => page.locator(".join .mode").textContent()).toBe("Desktop · Live");
    // The test tone keeps the squad route open until the own input level is pulled to zero.
    await expect.poll(() => page.locator("footer .route").textContent()).toBe("TX · Squad A");
    await page.getByRole("slider", { name: "Mic input level" }).fill("0");
    await expect.poll(() => page.locator("footer .route").textContent()).toBe("Voice · Squad A");
    await page.getByRole("slider", { name: "Mic input level" }).fill("60");
    await expect.poll(() => page.locator("footer .route").textContent()).toBe("TX · Squad A");
    await page.context().close();
  });
});
