// What a console's channel strips show, read as a member would: who is heard on a channel.
import type { Page } from "playwright-core";
import { expect } from "vitest";

export const stripStatus = (page: Page, channel: string) =>
  page.locator(`section.strip[aria-label="${channel}"] .stripstatus span`);

// Until the channel strip shows the text; speech comes in bursts, so it may come and go.
export const hears = (page: Page, channel: string, text: string) =>
  expect.poll(() => stripStatus(page, channel).textContent(), { timeout: 30000, interval: 50 }).toBe(text);

// Every status text a channel strip shows over a while. Told only of a voice that must not be
// there, while the same voice is known to reach another channel or to have left this one: a
// voice routed wrong would show in such a window just as well on a slow machine.
export async function heard(page: Page, channel: string, ms = 3000): Promise<Set<string>> {
  const seen = new Set<string>();
  const end = Date.now() + ms;
  while (Date.now() < end) {
    seen.add((await stripStatus(page, channel).textContent()) ?? "");
    await page.waitForTimeout(100);
  }
  return seen;
}

// Until the strip has shown no voice of `name` for 2.5 s on end, more than two periods of the
// talkers' one-second tone: a voice still reaching the channel shows in every period, however
// late it comes; a voice just cut off may first finish what was on its way. False at 30 s.
export async function silentOf(page: Page, channel: string, name: string): Promise<boolean> {
  const end = Date.now() + 30000;
  let quietSince = Date.now();
  while (Date.now() - quietSince < 2500 && Date.now() < end) {
    if ((await stripStatus(page, channel).textContent())?.includes(name)) quietSince = Date.now();
    await page.waitForTimeout(100);
  }
  return Date.now() - quietSince >= 2500;
}
