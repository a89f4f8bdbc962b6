import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { spawnRoomServer, type RoomServer } from "../../support/node/livekit-server.ts";
import { launchLabBrowser, toneWav } from "../../support/node/lab-browser.ts";
import { openDocument } from "../../support/node/chromium";
import { HostStandin, signInvites } from "../../support/node/host-standin";
import { freePort } from "../../support/node/host-process";
import { DESKTOP, openInvitedConsole } from "../../support/node/invited-console.ts";
import { startTlsFront, TEST_NAME, TEST_NAME_FLAGS, type TlsFront } from "../../support/node/tls-front.ts";

// Desktop mode with invitations (the hosted path) against LiveKit's server: an invitation needs
// a secure named address, so a TLS proxy of the test's own stands in front of the server, as a
// deployment's does, under a test name mapped to loopback.
const KEY = "APIkey1";
const SECRET = "0123456789abcdef0123456789abcdef";

let rooms: RoomServer;
let proxy: TlsFront;
let port: number;
let browser: Browser;
let entries: string[];

beforeAll(async () => {
  rooms = await spawnRoomServer({ key: KEY, secret: SECRET });
  proxy = await startTlsFront(rooms.port);
  port = proxy.port;
  // The test certificate is trusted only through these flags, in this browser; the routed page
  // has no address of its own, so Chromium would otherwise keep it from reaching loopback.
  browser = await launchLabBrowser(toneWav(0, 1, 2), [...TEST_NAME_FLAGS, "--disable-features=LocalNetworkAccessChecks"]);
  entries = signInvites(KEY, SECRET);
});

afterAll(async () => {
  await browser?.close();
  await proxy?.close();
  await rooms?.stop("SIGKILL");
});

const invited = (seat: number, name: string) =>
  openInvitedConsole(browser, `TV1~wss://${TEST_NAME}:${port}~${entries[seat]}`, name);

describe("invitation consoles through the room server", () => {
  it("shows names set after joining as the other consoles' aliases, and a closed page's member gone", async () => {
    const ana = await invited(2, "Ana");
    const bo = await invited(3, "Bo");
    const members = (page: Page) => page.locator("main .member .who b").allTextContents();
    await expect.poll(() => members(ana), { timeout: 10000 }).toEqual(["Ana (you)", "Bo"]);
    await expect.poll(() => members(bo), { timeout: 10000 }).toEqual(["Bo (you)", "Ana"]);
    await bo.context().close();
    await expect.poll(() => members(ana), { timeout: 10000 }).toEqual(["Ana (you)"]);
    await ana.context().close();
  });
});

// A console whose clock runs three hours slow takes a pass the server finds expired for valid.
const SLOW = 3 * 3600;
const slowClock = `{ const now = Date.now; Date.now = () => now() - ${SLOW * 1000}; }`;

describe("joins the server refuses or cannot take", () => {
  const closedPort = freePort();
  const cases: [string, () => Promise<string>, () => Promise<string>, RegExp, string?][] = [
    [
      "a pass signed with another secret",
      async () => `TV1~wss://${TEST_NAME}:${port}~${signInvites(KEY, "another secret of thirty-two bytes")[2]}`,
      async () => "The voice server refused this invitation: it was signed with another secret. Ask the host for a new session.",
      /^could not establish signal connection: invalid token, error: token signature is invalid/,
    ],
    [
      "a pass of another key",
      async () => `TV1~wss://${TEST_NAME}:${port}~${signInvites("APIother", SECRET)[2]}`,
      async () => "The voice server does not know this session's API key. Ask the host for a new session.",
      /^could not establish signal connection: invalid API key: APIother$/,
    ],
    [
      "a pass that expired, on a console with a slow clock",
      async () => `TV1~wss://${TEST_NAME}:${port}~${signInvites(KEY, SECRET, Math.floor(Date.now() / 1000) - SLOW)[2]}`,
      async () =>
        "The voice server finds this invitation out of date. Check this computer's clock, or ask the host for a new session.",
      /^could not establish signal connection: invalid token, error: token has invalid claims: token is expired$/,
      slowClock,
    ],
    [
      "a closed port",
      async () => `TV1~wss://${TEST_NAME}:${await closedPort}~${entries[2]}`,
      async () =>
        `Cannot reach the voice server at wss://${TEST_NAME}:${await closedPort}. Check the address or try again later.`,
      /^could not establish signal connection: /,
    ],
  ];
  it.each(cases)(
    "%s says what happened in plain words, and the client's own, without the pass",
    async (_, code, message, detail, init) => {
      const page = await (await browser.newContext()).newPage();
      if (init) await page.addInitScript(init);
      await HostStandin.install(page);
      await openDocument(page, DESKTOP);
      await page.getByLabel("Private invitation").fill(await code());
      await page.getByRole("button", { name: "Review invitation" }).click();
      await page.getByLabel("Display name").fill("Ana");
      await page.getByRole("button", { name: "Join with mic" }).click();
      const alert = page.locator(".join [role=alert]");
      await alert.waitFor({ timeout: 20000 });
      expect(await alert.textContent()).toBe(await message());
      await page.locator(".join .error-detail summary").click();
      const details = await page.locator(".join .error-detail p").textContent();
      expect(details).toMatch(detail);
      // The server quotes the pass it refuses; the console never shows one.
      expect(details).not.toMatch(/eyJ/);
      expect(await page.locator(".join .mode").textContent()).toBe("Desktop · Offline");
      await page.context().close();
    },
  );
});
