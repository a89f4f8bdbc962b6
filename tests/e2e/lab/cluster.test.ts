import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startCluster, type Cluster, type ClusterNode } from "../../support/node/cluster.ts";
import { openInvitedConsole } from "../../support/node/invited-console.ts";
import { signInvites } from "../../support/node/host-standin.ts";
import { toneWav } from "../../support/node/lab-browser.ts";
import { LAB_KEY, LAB_SECRET } from "../../support/node/passes.ts";

// Invitation consoles against two LiveKit nodes sharing one Redis, each console joining through
// the node its invitation names. The session's rooms are placed on one node before anyone
// joins, so a console that joins through the other reaches them only by the nodes' relay over
// Redis, and the test knows which node's death takes the rooms with it.

interface Session {
  cluster: Cluster;
  browser: Browser;
  entries: string[];
  // The rooms seat 2, 3 and 4 share: their squad's and all players'.
  rooms: string[];
}

// A cluster, a browser on its LAN and one session's invitations for the describe block.
function useSession(): Session {
  const session = {} as Session;
  beforeAll(async () => {
    session.cluster = await startCluster(2);
    session.browser = await session.cluster.launchBrowser(toneWav(0.4, 1.6, 10));
    session.entries = signInvites(LAB_KEY, LAB_SECRET);
    session.rooms = session.entries[2]
      .split("~")
      .filter(Boolean)
      .map((token) => JSON.parse(Buffer.from(token.split(".")[1], "base64url").toString()).video.room as string);
  });
  afterAll(async () => {
    await session.browser?.close();
    await session.cluster?.close();
  });
  return session;
}

async function invited({ browser, entries }: Session, seat: number, name: string, node: ClusterNode): Promise<Page> {
  const page = await openInvitedConsole(browser, `TV1~${node.url}~${entries[seat]}`, name);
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

// Joins Ana through the first node and Bo through the second, into rooms on `host`; checks
// that each sees the other's name and hears the other.
async function joinAcross(session: Session, host: ClusterNode): Promise<[Page, Page]> {
  const [first, second] = session.cluster.nodes;
  for (const room of session.rooms) await session.cluster.placeRoom(room, host);
  const ana = await invited(session, 2, "Ana", first);
  const bo = await invited(session, 3, "Bo", second);
  await expect.poll(() => members(ana), { timeout: 15000 }).toEqual(["Ana (you)", "Bo"]);
  await expect.poll(() => members(bo), { timeout: 15000 }).toEqual(["Bo (you)", "Ana"]);
  await hears(ana, "Bo");
  await hears(bo, "Ana");
  for (const room of session.rooms) expect(await session.cluster.roomNode(room)).toBe(host.id);
  return [ana, bo];
}

// Off the air and joining again by itself, for as long as its node stays away.
const RECONNECTING = "Desktop · Reconnecting…";
const route = (page: Page) => page.locator("footer .route").textContent();

describe("a session across two LiveKit nodes sharing one Redis", () => {
  const session = useSession();
  let ana: Page;
  let bo: Page;

  it("lets consoles joined through different nodes hear each other and see each other's names", async () => {
    [ana, bo] = await joinAcross(session, session.cluster.nodes[1]);
  });

  it("keeps the session on the surviving node when the node a console joined through dies", { timeout: 240000 }, async () => {
    const [first, second] = session.cluster.nodes;
    await first.server.stop("SIGKILL");
    const cy = await invited(session, 4, "Cy", second);
    await hears(bo, "Cy");
    await hears(cy, "Bo");
    // Ana's media still reaches the rooms' node; only her signalling is gone. She would hear no
    // newcomer and stay on air unseen while her client retried the dead node, so her session ends
    // and is joined again through her node, which stays away.
    await ana.getByText(RECONNECTING).waitFor({ timeout: 60000 });
    expect(await route(ana)).toBe("Mic off");
    await expect.poll(() => members(bo), { timeout: 60000, interval: 1000 }).toEqual(["Bo (you)", "Cy"]);
    await expect.poll(() => members(cy), { timeout: 10000 }).toEqual(["Cy (you)", "Bo"]);
    expect(await bo.getByText("Desktop · Live").count()).toBe(1);
  });
});

describe("the death of the node that hosts a session's rooms", () => {
  const session = useSession();

  it(
    "stops every console in them, and the console whose node lives rejoins through it by itself",
    { timeout: 240000 },
    async () => {
      const [first, second] = session.cluster.nodes;
      const [ana, bo] = await joinAcross(session, first);
      await first.server.stop("SIGKILL");
      // Bo's node is alive, but his rooms went with the first one: both consoles are off the air,
      // and Bo's joins again through his node, which opens the rooms there.
      const seen: string[] = [];
      await expect
        .poll(
          async () => {
            const status = await bo.locator(".join .mode").textContent();
            if (status && seen.at(-1) !== status) seen.push(status);
            return seen.includes(RECONNECTING) && status === "Desktop · Live";
          },
          { timeout: 90000, interval: 100 },
        )
        .toBe(true);
      await ana.getByText(RECONNECTING).waitFor({ timeout: 60000 });
      expect(await route(ana)).toBe("Mic off");
      const cy = await invited(session, 4, "Cy", second);
      await hears(bo, "Cy");
      await hears(cy, "Bo");
      await expect.poll(() => members(cy), { timeout: 10000 }).toEqual(["Cy (you)", "Bo"]);
      for (const room of session.rooms) expect(await session.cluster.roomNode(room)).toBe(second.id);
    },
  );
});
