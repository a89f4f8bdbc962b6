import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { LAB_ORIGIN, launchChromium } from "../../../support/node/chromium";
import { HostStandin } from "../../../support/node/host-standin";
import { openTestDocument } from "../../../support/node/pages";
import { misplacedControls, windowSizes } from "../../../support/page/fit";
import { acceptPairChecks, createSession, hostSession } from "../../../support/node/hosted-session";

// The console as a user meets it at the window sizes it supports: the lobby of the desktop
// window (invitation mode) and the browser client with its join bar.
const DESKTOP = "https://desktop.talvane.test";
let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(() => browser?.close());

// The desktop window in invitation mode opens on the lobby; in the local lab, on the join bar.
async function open(origin: string, width = 1080, height = 780, lab = false): Promise<Page> {
  const page = await (await browser.newContext({ viewport: { width, height } })).newPage();
  if (origin === DESKTOP) await HostStandin.install(page, { local_lab: () => lab });
  await acceptPairChecks(page);
  await openTestDocument(page, origin);
  await page.locator(origin === DESKTOP && !lab ? ".lobby" : ".join").waitFor();
  await page.evaluate(() => document.fonts.ready);
  return page;
}

const colours = (page: Page, name: string) =>
  page
    .getByRole("button", { name, exact: true })
    .evaluate((button) => [getComputedStyle(button).backgroundColor, getComputedStyle(button).color]);

describe("primary buttons", () => {
  test.each([
    [LAB_ORIGIN, "Join with mic", ""],
    [DESKTOP, "Review invitation", ""],
    [DESKTOP, "Create private session", "Host session"],
  ])("%s: %s stays orange with dark text under the pointer, a lighter orange", async (origin, name, tab) => {
    const page = await open(origin);
    if (tab) await page.getByRole("button", { name: tab }).click();
    await page.mouse.move(0, 0);
    expect(await colours(page, name)).toEqual(["rgb(255, 99, 44)", "rgb(17, 17, 17)"]);
    await page.getByRole("button", { name, exact: true }).hover();
    expect(await colours(page, name)).toEqual(["rgb(255, 134, 94)", "rgb(17, 17, 17)"]);
    await page.context().close();
  });
});

// Where each matching element sits now, as text that compares whole.
const places = (page: Page, selector: string) =>
  page.locator(selector).evaluateAll((all) =>
    all.map((element) => {
      const { left, top, width, height } = element.getBoundingClientRect();
      return `${element.textContent?.trim().slice(0, 20)} ${[left, top, width, height].map(Math.round).join(",")}`;
    }),
  );

// The host tab's form, filled and sent.
// The lobby's two errors: a damaged code on the join tab, a plain address on the host tab.
async function reviewDamagedCode(page: Page) {
  await page.getByLabel("Private invitation").fill("TV1~wss://voice.example.com~a~b");
  await page.getByRole("button", { name: "Review invitation" }).click();
}

const plainAddress = "http://plain.example";

describe("nothing moves under the pointer at 1080x780", () => {
  test("opening Audio devices leaves the join bar as it was", async () => {
    const page = await open(DESKTOP);
    await hostSession(page);
    const bar = ".join > *, .join summary";
    const before = await places(page, bar);
    await page.getByText("Audio devices").click();
    expect(await page.getByLabel("Microphone", { exact: true }).isVisible()).toBe(true);
    expect(await places(page, bar)).toEqual(before);
    await page.context().close();
  });

  test("switching the lobby's tabs and showing its errors keep the tabs and the pressed button in place", async () => {
    const page = await open(DESKTOP);
    const tabs = await places(page, ".entrytabs button");
    const review = await places(page, ".entry .primary");
    await reviewDamagedCode(page);
    await page.locator(".entry [role=alert]").waitFor();
    expect([await places(page, ".entrytabs button"), await places(page, ".entry .primary")]).toEqual([tabs, review]);
    await page.getByRole("button", { name: "Host session" }).click();
    expect(await places(page, ".entrytabs button")).toEqual(tabs);
    const create = await places(page, ".entry .primary");
    await createSession(page, plainAddress);
    await page.locator(".entry [role=alert]").waitFor();
    expect([await places(page, ".entrytabs button"), await places(page, ".entry .primary")]).toEqual([tabs, create]);
    // The error alone does not make the window scroll.
    expect(await page.evaluate(() => document.documentElement.scrollHeight)).toBeLessThanOrEqual(780);
    await page.context().close();
  });
});

// The page states a user meets, each with the views it offers.
const scenes: [name: string, origin: string, lab: boolean, setup: (page: Page) => Promise<void>, views: boolean][] = [
  ["browser client", LAB_ORIGIN, false, async () => {}, true],
  ["desktop lab", DESKTOP, true, async () => {}, true],
  ["lobby", DESKTOP, false, async () => {}, false],
  ["lobby with an error", DESKTOP, false, reviewDamagedCode, false],
  [
    "lobby host tab with an error",
    DESKTOP,
    false,
    async (page) => {
      await page.getByRole("button", { name: "Host session" }).click();
      await createSession(page, plainAddress);
    },
    false,
  ],
  [
    "hosting, invitations open",
    DESKTOP,
    false,
    async (page) => {
      await hostSession(page);
      await page.getByText("Invite teammates").click();
    },
    false,
  ],
  [
    "hosting, audio devices open",
    DESKTOP,
    false,
    async (page) => {
      await hostSession(page);
      await page.getByText("Audio devices").click();
    },
    true,
  ],
];

describe("every control inside its card and on screen", () => {
  test.each(windowSizes)("at %ix%i", async (width, height) => {
    const faults: string[] = [];
    for (const [name, origin, lab, setup, withViews] of scenes) {
      const page = await open(origin, width, height, lab);
      await setup(page);
      for (const view of withViews ? ["Console", "Mixer", "Compact"] : [""]) {
        if (view) await page.getByRole("button", { name: view, exact: true }).click();
        for (const fault of await page.evaluate(misplacedControls)) faults.push(`${name}${view && ", " + view}: ${fault}`);
        if (view === "Compact") await page.getByRole("button", { name: "Expand" }).click();
      }
      await page.context().close();
    }
    expect(faults).toEqual([]);
  });
});

// What a player needs of each channel at a glance: its name and who speaks there, above the
// footer with the talk state and the talk buttons, all without scrolling.
describe("Compact at 420x500 shows every channel's essentials without scrolling", () => {
  test.each([
    ["browser client", LAB_ORIGIN, true, async () => {}],
    ["desktop lab", DESKTOP, true, async () => {}],
    ["hosting", DESKTOP, false, hostSession],
  ] as const)("%s", async (_name, origin, lab, setup) => {
    const page = await open(origin, 420, 500, lab);
    await setup(page);
    await page.getByRole("button", { name: "Compact", exact: true }).click();
    const hidden = await page.evaluate(() => {
      scrollTo(0, 0);
      const footer = document.querySelector("footer")!.getBoundingClientRect();
      const essentials = [...document.querySelectorAll(".strip h2, .stripstatus > span, footer .route, footer .talk")];
      return essentials.flatMap((element) => {
        const box = element.getBoundingClientRect();
        const above = element.closest("footer") ? box.bottom <= innerHeight + 0.5 : box.bottom <= footer.top + 0.5;
        return box.top >= -0.5 && above && box.height > 0 ? [] : [`${element.textContent} at ${Math.round(box.top)}`];
      });
    });
    expect(hidden).toEqual([]);
    await page.context().close();
  });
});

describe("the Mixer at 1080x780 shows all its controls without scrolling", () => {
  test.each([
    ["browser client", LAB_ORIGIN, true, async () => {}],
    ["desktop lab", DESKTOP, true, async () => {}],
    ["hosting", DESKTOP, false, hostSession],
  ] as const)("%s", async (_name, origin, lab, setup) => {
    const page = await open(origin, 1080, 780, lab);
    await setup(page);
    await page.getByRole("button", { name: "Mixer", exact: true }).click();
    const hidden = await page.evaluate(() => {
      const footer = document.querySelector("footer")!.getBoundingClientRect();
      return [...document.querySelectorAll(".strip button, .strip input")].flatMap((control) => {
        const box = control.getBoundingClientRect();
        return box.top >= 0 && box.bottom <= footer.top + 0.5
          ? []
          : [`${control.textContent || control.getAttribute("aria-label")} at ${Math.round(box.top)}`];
      });
    });
    expect(hidden).toEqual([]);
    await page.context().close();
  });
});

test("the lobby fills a 780px window, and native lists open dark", async () => {
  const page = await open(DESKTOP, 1080, 780);
  expect(
    await page.locator(".shell").evaluate((shell) => Math.round(shell.getBoundingClientRect().bottom)),
  ).toBeGreaterThanOrEqual(779);
  expect(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme)).toBe("dark");
  await page.context().close();
});
