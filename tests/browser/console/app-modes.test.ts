import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { LAB_ORIGIN, MEDIA_FLAGS, launchChromium } from "../../support/node/chromium";
import { HostStandin } from "../../support/node/host-standin";
import { openTestDocument } from "../../support/node/pages";

const DESKTOP = "https://desktop.talvane.test";
const SIDE_BUTTONS_NOTE = "On a Wayland desktop the side buttons do not talk: its shortcut portal binds no mouse buttons.";
let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium(MEDIA_FLAGS);
});
afterAll(() => browser?.close());

async function newPage(): Promise<Page> {
  return (await browser.newContext()).newPage();
}

describe("modes", () => {
  it("opened anywhere else it is the demo: Demo tag, no join bar", async () => {
    const page = await newPage();
    const errors: string[] = [];
    page.on("pageerror", (e) => errors.push(e.message));
    await openTestDocument(page, "http://demo.test");
    await page.waitForSelector(".shell");
    expect(await page.locator(".shell").getAttribute("class")).toBe("shell Console");
    expect(await page.locator(".join").count()).toBe(0);
    expect(await page.getByText("Demo", { exact: true }).count()).toBe(1);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it("at the lab origin it is the browser client: seat list, no shortcut lists or mouse box", async () => {
    const page = await newPage();
    await openTestDocument(page, LAB_ORIGIN);
    await expect.poll(() => page.locator(".join .mode").textContent()).toBe("Browser · Offline");
    expect(await page.getByLabel("Player", { exact: true }).locator("option").allTextContents()).toEqual([
      "Sam · Squad A",
      "Riley · Squad B",
      "Alex · Squad A",
      "Jordan · Squad A",
      "Quinn · Squad A",
      "Taylor · Squad B",
      "Morgan · Squad B",
      "Casey · Squad B",
    ]);
    expect(await page.getByLabel("Radio", { exact: true }).count()).toBe(0);
    expect(await page.getByLabel("Mouse 4/5").count()).toBe(0);
    expect(await page.getByText(SIDE_BUTTONS_NOTE).count()).toBe(0);
    expect(await page.getByText("Demo", { exact: true }).count()).toBe(0);
    await page.context().close();
  });

  it("in the host only the header shows until local_lab answers; true gives the seat list", async () => {
    const page = await newPage();
    const host = await HostStandin.install(page, {}, { desktop: "wayland" });
    const lab = host.hold("local_lab");
    await openTestDocument(page, DESKTOP);
    await lab.called;
    await page.waitForSelector(".shell header");
    expect(await page.locator(".shell").getAttribute("class")).toBe("shell Console");
    expect(await page.getByText("PRIVATE PILOT").count()).toBe(1);
    expect(await page.locator(".shell > :not(header)").count()).toBe(0);
    lab.release(true);
    await expect.poll(() => page.locator(".join .mode").textContent()).toBe("Desktop · Offline");
    expect(await page.getByLabel("Player", { exact: true }).count()).toBe(1);
    expect(await page.getByLabel("Radio", { exact: true }).inputValue()).toBe("Ctrl+Shift+R");
    expect(await page.getByLabel("All", { exact: true }).inputValue()).toBe("Ctrl+Shift+B");
    expect(await page.getByLabel("Mouse 4/5").isChecked()).toBe(false);
    // Where the side buttons are offered on a Wayland desktop, the console says they cannot talk.
    const note = await page.getByLabel("Mouse 4/5").getAttribute("aria-describedby");
    expect(await page.locator(`#${note}`).textContent()).toBe(SIDE_BUTTONS_NOTE);
    expect(await page.locator(".lobby").count()).toBe(0);
    expect(host.of("local_lab")).toEqual([{}]);
    await page.context().close();
  });

  it("on an X11 desktop the side buttons are offered without the Wayland note", async () => {
    const page = await newPage();
    await HostStandin.install(page, { local_lab: () => true });
    await openTestDocument(page, DESKTOP);
    await page.getByLabel("Mouse 4/5").waitFor();
    expect(await page.getByLabel("Mouse 4/5").getAttribute("aria-describedby")).toBe(null);
    expect(await page.getByText(SIDE_BUTTONS_NOTE).count()).toBe(0);
    await page.context().close();
  });

  it.each([
    ["false", () => false],
    ["a failed call", () => Promise.reject("Command local_lab not found")],
  ])("local_lab answering %s shows the lobby and no join bar", async (_, answer) => {
    const page = await newPage();
    await HostStandin.install(page, { local_lab: answer });
    await openTestDocument(page, DESKTOP);
    await page.waitForSelector(".lobby");
    expect(await page.getByText("PRIVATE PILOT").count()).toBe(1);
    expect(await page.locator(".join").count()).toBe(0);
    expect(await page.getByRole("button", { name: "Join session" }).getAttribute("aria-pressed")).toBe("true");
    await page.context().close();
  });

  it("host events are subscribed once at start", async () => {
    const page = await newPage();
    const host = await HostStandin.install(page, { local_lab: () => true });
    await openTestDocument(page, DESKTOP);
    await page.waitForSelector(".join");
    expect(await host.emit("talk-key", [1, true])).toBe(1);
    expect(await host.emit("talk-mouse", 0)).toBe(1);
    await page.context().close();
  });
});

describe("talk shortcuts", () => {
  it("a choice is stored at once, labels the channels and survives a reload", async () => {
    const page = await newPage();
    await HostStandin.install(page, { local_lab: () => true });
    await openTestDocument(page, DESKTOP);
    await page.getByLabel("Radio", { exact: true }).selectOption("F6");
    expect(await page.evaluate(() => localStorage.getItem("talvane.keys"))).toBe('["F6","Ctrl+Shift+B"]');
    await page.getByLabel("All", { exact: true }).selectOption("F12");
    expect(await page.evaluate(() => localStorage.getItem("talvane.keys"))).toBe('["F6","F12"]');
    expect(await page.getByRole("button", { name: "Hold to talk to Shared Radio" }).getAttribute("title")).toBe("Hold F6");
    await page.reload();
    await page.waitForSelector(".join");
    expect(await page.getByLabel("Radio", { exact: true }).inputValue()).toBe("F6");
    expect(await page.getByLabel("All", { exact: true }).inputValue()).toBe("F12");
    expect(await page.getByRole("button", { name: "Hold to talk to All Players" }).getAttribute("title")).toBe("Hold F12");
    await page.context().close();
  });

  it.each([["not json"], ['["F6"]'], ['["F6","X"]'], ['["F6","Alt+Ctrl+X"]'], ['{"0":"F6","1":"F7"}'], ["[1,2]"]])(
    "a stored value %s falls back to the defaults",
    async (stored) => {
      const page = await newPage();
      await HostStandin.install(page, { local_lab: () => true });
      await page.addInitScript((value) => localStorage.setItem("talvane.keys", value), stored);
      await openTestDocument(page, DESKTOP);
      await page.waitForSelector(".join");
      expect(await page.getByLabel("Radio", { exact: true }).inputValue()).toBe("Ctrl+Shift+R");
      expect(await page.getByLabel("All", { exact: true }).inputValue()).toBe("Ctrl+Shift+B");
      await page.context().close();
    },
  );

  it("seats 2 to 7 get no shortcut lists and no mouse box", async () => {
    const page = await newPage();
    await HostStandin.install(page, { local_lab: () => true });
    await openTestDocument(page, DESKTOP);
    await page.getByLabel("Player", { exact: true }).selectOption("3");
    expect(await page.getByLabel("Radio", { exact: true }).count()).toBe(0);
    expect(await page.getByLabel("Mouse 4/5").count()).toBe(0);
    await page.context().close();
  });
});
