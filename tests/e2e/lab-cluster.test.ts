import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startCluster, type Cluster, type ClusterNode } from "../support/node/cluster.ts";
import { openDocument } from "../support/node/chromium.ts";
import { HostStandin, signInvites } from "../support/node/host-standin.ts";
import { toneWav } from "../support/node/lab-browser.ts";
import { LAB_KEY, LAB_SECRET } from "../support/node/passes.ts";

// Invitation consoles against two LiveKit nodes sharing one Redis, each console joining through
// the node its invitation names. The session's rooms live on the second node, so a console that
// joins through the first reaches them only by the nodes' relay over Redis.
const DESKTOP = "https://desktop.talvane.test";

let cluster: Cluster;
let browser: Browser;
let entries: string[];
let rooms: string[];

beforeAll(async () => {
  cluster = await startCluster(2);
  browser = await cluster.launchBrowser(toneWav(0.4, 1.6, 10));
  entries = signInvites(LAB_KEY, LAB_SECRET);
  // Every pass of a seat names its rooms; seat 2's squad and all-players passes cover the test.
  rooms = entries[2]
    .split("~")
    .filter(Boolean)
    .map((token) => JSON.parse(Buffer.from(token.split(".")[1], "base64url").toString()).video.room as string);
}, 60000);

afterAll(async () => {
  await browser?.close();
  await cluster?.close();
});

async function invited(seat: number, name: string, node: ClusterNode): Promise<Page> {
  const page = await (await browser.newContext()).newPage();
  await HostStandin.install(page);
  await openDocument(page, DESKTOP);
  await page.getByLabel("Private invitation").fill(`TV1~${node.url}~${entries[seat]}`);
  await page.getByRole("button", { name: "Review invitation" }).click();
  await page.getByLabel("Display name").fill(name);
  await page.getByRole("button", { name: "Join with mic" }).click();
  await page.getByText("Desktop · Live").waitFor({ timeout: 30000 });
  await page.getByRole("button", { name: "Mixer" }).click();
  return page;
}

const members = async (page: Page) => {
  await page.getByRole("button", { name: "Console" }).click();
  const names = await page.locator("main .member .who b").allTextContents();
  await page.getByRole("button", { name: "Mixer" }).click();
  return names;
};

// Speech comes in bursts, and while a console transmits its strip shows only "You": ask the
// squad strip until it names the speaker among those heard.
const hears = (page: Page, speaker: string) =>
  expect
    .poll(() => page.locator('section.strip[aria-label="Squad A"] .stripstatus span').textContent(), {
      timeout: 20000,
      interval: 100,
    })
    .toMatch(new RegExp(`^(.+, )?${speaker}(, .+)? speaking$`));

describe("a session across two LiveKit nodes sharing one Redis", () => {
  let ana: Page;
  let bo: Page;

  it("lets consoles joined through different nodes hear each other and see each other's names", async () => {
    const [first, second] = cluster.nodes;
    for (const room of rooms) await cluster.placeRoom(room, second);
    ana = await invited(2, "Ana", first);
    bo = await invited(3, "Bo", second);
    await expect.poll(() => members(ana), { timeout: 15000 }).toEqual(["Ana (you)", "Bo"]);
    await expect.poll(() => members(bo), { timeout: 15000 }).toEqual(["Bo (you)", "Ana"]);
    await hears(ana, "Bo");
    await hears(bo, "Ana");
    for (const room of rooms) expect(await cluster.roomNode(room)).toBe(second.id);
  });

  it("keeps the session on the surviving node when the node a console joined through dies", { timeout: 240000 }, async () => {
    const [first, second] = cluster.nodes;
    await first.server.stop("SIGKILL");
    const cy = await invited(4, "Cy", second);
    await hears(bo, "Cy");
    await hears(cy, "Bo");
    // Ana's media still reaches the rooms' node; only her signalling is gone. Her client tries
    // the dead node until it gives up, and then she is offline, told so, and leaves the room.
    await ana.getByText("Desktop · Offline").waitFor({ timeout: 90000 });
    expect(await ana.getByRole("alert").textContent()).toBe("Room disconnected");
    await expect.poll(() => members(bo), { timeout: 60000, interval: 1000 }).toEqual(["Bo (you)", "Cy"]);
    await expect.poll(() => members(cy), { timeout: 10000 }).toEqual(["Cy (you)", "Bo"]);
    expect(await bo.getByText("Desktop · Live").count()).toBe(1);
  });
});
