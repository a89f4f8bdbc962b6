import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startRoomServer, type RoomServer } from "../../lab/room-server/server.ts";
import { launchLabBrowser, toneWav } from "../support/node/lab-browser.ts";
import { openDocument } from "../support/node/chromium";
import { HostStandin, signInvites } from "../support/node/host-standin";
import { freePort } from "../support/node/host-process";

// Desktop mode with invitations (the hosted path) against the room server: an invitation
// needs a secure named address, so the server speaks wss under a test name mapped to loopback.
const NAME = "lab.talvane.test";
const KEY = "APIkey1";
const SECRET = "0123456789abcdef0123456789abcdef";
const DESKTOP = "https://desktop.talvane.test";

let rooms: RoomServer;
let browser: Browser;
let entries: string[];

function selfSigned(): { key: string; cert: string } {
  const dir = mkdtempSync(join(tmpdir(), "room-tls-"));
  execFileSync(
    "openssl",
    [
      "req",
      "-x509",
      "-newkey",
      "rsa:2048",
      "-nodes",
      "-days",
      "1",
      "-subj",
      `/CN=${NAME}`,
      "-addext",
      `subjectAltName=DNS:${NAME}`,
      "-keyout",
      join(dir, "key.pem"),
      "-out",
      join(dir, "cert.pem"),
    ],
    { stdio: "ignore" },
  );
  return { key: readFileSync(join(dir, "key.pem"), "utf8"), cert: readFileSync(join(dir, "cert.pem"), "utf8") };
}

beforeAll(async () => {
  rooms = await startRoomServer({ port: 0, key: KEY, secret: SECRET, tls: selfSigned(), log: () => undefined });
  // The test certificate is trusted only through these flags, in this browser; the routed page
  // has no address of its own, so Chromium would otherwise keep it from reaching loopback.
  browser = await launchLabBrowser(toneWav(0, 1, 2), [
    `--host-resolver-rules=MAP ${NAME} 127.0.0.1`,
    "--ignore-certificate-errors",
    "--disable-features=LocalNetworkAccessChecks",
  ]);
  entries = signInvites(KEY, SECRET);
});

afterAll(async () => {
  await browser?.close();
  await rooms?.close();
});

async function invited(seat: number, name: string): Promise<Page> {
  const page = await (await browser.newContext()).newPage();
  await HostStandin.install(page);
  await openDocument(page, DESKTOP);
  await page.getByLabel("Private invitation").fill(`TV1~wss://${NAME}:${rooms.port}~${entries[seat]}`);
  await page.getByRole("button", { name: "Review invitation" }).click();
  await page.getByLabel("Display name").fill(name);
  await page.getByRole("button", { name: "Join with mic" }).click();
  await page.getByText("Desktop · Live").waitFor({ timeout: 20000 });
  return page;
}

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

describe("joins the room server cannot take", () => {
  it.each([
    [
      "a pass signed with another secret",
      async () => `TV1~wss://${NAME}:${rooms.port}~${signInvites(KEY, "another secret of thirty-two bytes")[2]}`,
      /^could not establish signal connection: .*signature is invalid/,
    ],
    [
      "a closed port",
      async () => `TV1~wss://${NAME}:${await freePort()}~${entries[2]}`,
      /^could not establish signal connection: /,
    ],
  ])("%s shows the room client's own message", async (_, code, message) => {
    const page = await (await browser.newContext()).newPage();
    await HostStandin.install(page);
    await openDocument(page, DESKTOP);
    await page.getByLabel("Private invitation").fill(await code());
    await page.getByRole("button", { name: "Review invitation" }).click();
    await page.getByLabel("Display name").fill("Ana");
    await page.getByRole("button", { name: "Join with mic" }).click();
    const alert = page.locator(".join [role=alert]");
    await alert.waitFor({ timeout: 20000 });
    expect(await alert.textContent()).toMatch(message);
    expect(await page.locator(".join .mode").textContent()).toBe("Desktop · Offline");
    await page.context().close();
  });
});
