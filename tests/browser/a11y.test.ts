import { createRequire } from "node:module";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { launchChromium } from "../support/node/chromium";
import { HostStandin } from "../support/node/host-standin";
import { openTestDocument } from "../support/node/pages";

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

async function seriousViolations(page: Page): Promise<string[]> {
  await page.addScriptTag({ path: axePath });
  const violations = await page.evaluate(
    async () => (await (window as unknown as { axe: { run(): Promise<{ violations: Violation[] }> } }).axe.run()).violations,
  );
  return violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .map((v) => `${v.impact} ${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
}

test.each([
  ["Console", 1280],
  ["Mixer", 1280],
  ["Compact", 1280],
  ["Console", 600],
  ["Mixer", 600],
] as const)("the %s view at %ipx has no serious or critical violation", async (view, width) => {
  const page = await browser.newPage({ viewport: { width, height: 800 } });
  await openTestDocument(page, "http://demo.test");
  await page.getByRole("button", { name: view, exact: true }).click();
  expect(await page.locator(".shell").getAttribute("class")).toBe(`shell ${view}`);
  expect(await seriousViolations(page)).toEqual([]);
  await page.close();
});

test.each(["Join session", "Host session"])("the lobby's %s tab has no serious or critical violation", async (tab) => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await HostStandin.install(page);
  await openTestDocument(page, "http://desktop.test");
  await page.getByRole("button", { name: tab }).click();
  expect(await seriousViolations(page)).toEqual([]);
  await page.close();
});
