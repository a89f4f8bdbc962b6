import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { LAB_ORIGIN, MEDIA_FLAGS, launchChromium } from "../../../support/node/chromium";
import { routeSeatService } from "../../../support/node/host-standin";
import { openTestDocument } from "../../../support/node/pages";

// The browser client at the lab's address, with Chromium's fake capture and output devices.
// `allowing` answers the microphone prompt with yes, as a user who allowed it before would;
// `asking` leaves the prompt to headless Chromium, which says no, until the test allows it.
let allowing: Browser;
let asking: Browser;
beforeAll(async () => {
  allowing = await launchChromium(MEDIA_FLAGS);
  asking = await launchChromium(MEDIA_FLAGS.filter((flag) => flag !== "--use-fake-ui-for-media-stream"));
});
afterAll(async () => {
  await allowing?.close();
  await asking?.close();
});

// Every microphone the page asks for, by its constraints, and every output it chooses.
function recordDevices() {
  const w = window as unknown as { asked: MediaStreamConstraints[]; outputs: string[] };
  w.asked = [];
  w.outputs = [];
  const open = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
  navigator.mediaDevices.getUserMedia = (constraints) => {
    w.asked.push(JSON.parse(JSON.stringify(constraints ?? {})));
    return open(constraints);
  };
  const context = AudioContext.prototype as AudioContext & { setSinkId(id: string): Promise<void> };
  const choose = context.setSinkId;
  context.setSinkId = function (this: AudioContext, id: string) {
    w.outputs.push(id);
    return choose.call(this, id);
  };
}

async function browserClient(browser: Browser): Promise<Page> {
  const page = await (await browser.newContext()).newPage();
  await page.addInitScript(recordDevices);
  await routeSeatService(page);
  await openTestDocument(page, LAB_ORIGIN);
  await page.locator(".join").waitFor();
  return page;
}

const names = (page: Page, list: string) =>
  page
    .getByLabel(list, { exact: true })
    .locator("option")
    .evaluateAll((all) => all.map((o) => o.textContent));
const meterRises = (page: Page) =>
  expect
    .poll(async () => Number(await page.getByRole("meter", { name: "Mic level" }).getAttribute("aria-valuenow")), {
      timeout: 30000,
    })
    .toBeGreaterThan(5);
const devices = (page: Page) =>
  page.evaluate(() => {
    const w = window as unknown as { asked: MediaStreamConstraints[]; outputs: string[] };
    return { asked: w.asked.map((c) => (c.audio as MediaTrackConstraints).deviceId ?? null), outputs: w.outputs };
  });

describe("the browser client's audio devices", () => {
  it("checks the chosen microphone and joins with the chosen microphone and headphones", async () => {
    const page = await browserClient(allowing);
    // The first opening asks for the microphone; the list, taken as it opened, names no device
    // yet. The next opening does.
    await page.getByText("Audio devices").click();
    await meterRises(page);
    await page.keyboard.press("Escape");
    await page.getByText("Audio devices").click();
    await expect.poll(() => names(page, "Microphone"), { timeout: 20000 }).toContain("Fake Audio Input 2");
    await expect.poll(() => names(page, "Headphones")).toContain("Fake Audio Output 1");
    expect(await page.getByLabel("Headphones", { exact: true }).isDisabled()).toBe(false);
    await page.getByLabel("Microphone", { exact: true }).selectOption({ label: "Fake Audio Input 2" });
    await page.getByLabel("Headphones", { exact: true }).selectOption({ label: "Fake Audio Output 1" });
    await meterRises(page);
    const input = await page.getByLabel("Microphone", { exact: true }).inputValue();
    const output = await page.getByLabel("Headphones", { exact: true }).inputValue();

    await page.getByLabel("Player", { exact: true }).selectOption("5");
    await page.locator(".join > button").click();
    await expect.poll(() => page.locator(".join .mode").textContent(), { timeout: 30000 }).toBe("Browser · Live");
    // The check looked at the default at each opening, then at the chosen microphone; the
    // session opens the chosen one and plays on the chosen headphones.
    expect(await devices(page)).toEqual({ asked: [null, null, { exact: input }, { exact: input }], outputs: [output] });
    await page.context().close();
  });

  it("says the page may not use the microphone until the user allows it, then checks, and names the devices when opened again", async () => {
    const page = await browserClient(asking);
    await page.getByText("Audio devices").click();
    await page.getByText("This page may not use the microphone.", { exact: false }).waitFor({ timeout: 20000 });
    expect(await names(page, "Microphone")).toEqual(["System default"]);

    await page.context().grantPermissions(["microphone"], { origin: LAB_ORIGIN });
    await meterRises(page);
    expect(await page.getByText("This page may not use the microphone.", { exact: false }).count()).toBe(0);
    await page.keyboard.press("Escape");
    await page.getByText("Audio devices").click();
    await expect.poll(() => names(page, "Microphone"), { timeout: 20000 }).toContain("Fake Audio Input 1");
    await page.context().close();
  });
});
