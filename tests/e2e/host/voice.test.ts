import { execFile } from "node:child_process";
import { promisify } from "node:util";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { heard as heardOnStrip, hears as hearsOnStrip, silentOf } from "../../support/node/channel-strips.ts";
import { MEDIA_FLAGS } from "../../support/node/chromium.ts";
import { startHost, waitFor, type Host } from "../../support/node/host-process.ts";
import { reviewInvitation, typeDisplayName } from "../../support/node/host-lobby.ts";
import { signInvites } from "../../support/node/host-standin.ts";
import { openInvitedConsole } from "../../support/node/invited-console.ts";
import { launchLabBrowser, toneWav } from "../../support/node/lab-browser.ts";
import { spawnRoomServer, type RoomServer } from "../../support/node/livekit-server.ts";
import { LAB_KEY, LAB_SECRET } from "../../support/node/passes.ts";
import { startTlsFront, TEST_NAME_FLAGS, type TlsFront } from "../../support/node/tls-front.ts";

const run = promisify(execFile);

// The real desktop host (its own web engine) joins LiveKit's server with an invitation, as a
// hosted session does, through a wss front; independent consoles in Chromium join the same
// session and listen. The host talks with a tone and its real global talk key.
let rooms: RoomServer;
let front: TlsFront;
let host: Host;
let browser: Browser;
let entries: string[];

const code = (seat: number) => `TV1~${front.url}~${entries[seat]}`;

beforeAll(async () => {
  rooms = await spawnRoomServer();
  front = await startTlsFront(rooms.port);
  entries = signInvites(LAB_KEY, LAB_SECRET);
  const flags = [...MEDIA_FLAGS, `--use-file-for-fake-audio-capture=${toneWav(0.4, 0.6, 30)}`, ...TEST_NAME_FLAGS];
  host = await startHost({ env: { QTWEBENGINE_CHROMIUM_FLAGS: flags.map((flag) => `"${flag}"`).join(" ") } });
  browser = await launchLabBrowser(toneWav(0, 1, 2), [...TEST_NAME_FLAGS, "--disable-features=LocalNetworkAccessChecks"]);
});

afterAll(async () => {
  await browser?.close();
  await host?.stop();
  await front?.close();
  await rooms?.stop("SIGKILL");
});

// The host's join bar, driven as its user does: paste, review, name, "Join with mic".
async function hostJoins(seat: number, name: string): Promise<void> {
  await reviewInvitation(host, code(seat));
  await typeDisplayName(host, name);
  await host.evaluate(`[...document.querySelectorAll(".join button")].find((b) => b.textContent === "Join with mic").click()`);
  await waitFor(() => host.evaluate<boolean>(`document.querySelector(".join .mode").textContent.endsWith("· Live")`), "Live");
}

const hostText = () => host.evaluate<string>("document.body.innerText");

// The Chromium consoles are read on the Mixer, which shows every channel's strip.
async function hears(page: Page, channel: string, text: string): Promise<void> {
  await page.getByRole("button", { name: "Mixer" }).click();
  await hearsOnStrip(page, channel, text);
}

async function heard(page: Page, channel: string, ms = 4000): Promise<Set<string>> {
  await page.getByRole("button", { name: "Mixer" }).click();
  return heardOnStrip(page, channel, ms);
}

describe("the desktop host against LiveKit's server", () => {
  let alex: Page;
  let riley: Page;

  it("is heard by name on its squad by voice, and on the radio only while its talk key is held", async () => {
    await hostJoins(0, "Sam");
    alex = await openInvitedConsole(browser, code(2), "Alex");
    riley = await openInvitedConsole(browser, code(1), "Riles");
    await hears(alex, "Squad A", "Sam speaking");
    expect(await heard(riley, "Shared Radio")).toEqual(new Set(["Quiet"]));
    // The host shows the radio's members, by the name Riley's console gave itself.
    await expect.poll(hostText, { timeout: 30000 }).toContain("Riles");

    // The host's own global shortcut, through the X server, as the player presses it.
    await run("xdotool", ["keydown", "ctrl+shift+r"], { env: host.xserver.env });
    try {
      await hears(riley, "Shared Radio", "Sam speaking");
      await alex.getByRole("button", { name: "Mixer" }).click();
      expect(await silentOf(alex, "Squad A", "Sam")).toBe(true);
    } finally {
      await run("xdotool", ["keyup", "r", "keyup", "ctrl+shift"], { env: host.xserver.env });
    }
  });

  it("says so in plain words when the same seat joins from another console, and goes off air", async () => {
    const second = await openInvitedConsole(browser, code(0), "Sam");
    await expect.poll(hostText, { timeout: 30000 }).toContain("Another console joined as Sam. This one has left.");
    expect(await host.evaluate<string>(`document.querySelector(".join .mode").textContent`)).not.toMatch(/Live$/);
    // The host's tone no longer reaches Alex: Sam is now the newer console, which is silent.
    await alex.getByRole("button", { name: "Mixer" }).click();
    expect(await silentOf(alex, "Squad A", "Sam")).toBe(true);
    await second.context().close();
  });
});
