// A desktop-mode console in Chromium (the host's stand-in bridge) that joins with an invitation
// code, as a member does: paste, review, name, "Join with mic", Live. A probe, when given, runs in
// the page before the document.
import type { Browser, Page } from "playwright-core";
import { openDocument } from "./chromium.ts";
import { HostStandin } from "./host-standin.ts";

export const DESKTOP = "https://desktop.talvane.test";

export async function openInvitedConsole(browser: Browser, code: string, name: string, probe?: string): Promise<Page> {
  const page = await (await browser.newContext()).newPage();
  if (probe) await page.addInitScript(probe);
  await HostStandin.install(page);
  await openDocument(page, DESKTOP);
  await page.getByLabel("Private invitation").fill(code);
  await page.getByRole("button", { name: "Review invitation" }).click();
  await page.getByLabel("Display name").fill(name);
  await page.getByRole("button", { name: "Join with mic" }).click();
  await page.getByText("Desktop · Live").waitFor({ timeout: 30000 });
  return page;
}
