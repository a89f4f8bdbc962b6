import { execFile } from "node:child_process";
import { rmSync } from "node:fs";
import { promisify } from "node:util";
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MEDIA_FLAGS } from "../../support/node/chromium.ts";
import { closeWindow, makeHome, startHost, waitFor, type Host } from "../../support/node/host-process.ts";
import { openInvitedConsole } from "../../support/node/invited-console.ts";
import { launchLabBrowser, toneWav } from "../../support/node/lab-browser.ts";
import { spawnRoomServer, type RoomServer } from "../../support/node/livekit-server.ts";
import { LAB_KEY, LAB_SECRET } from "../../support/node/passes.ts";

// Hosting from the real desktop host on a LiveKit server on this computer, as a newcomer tries
// it with the lab: the plain ws:// address, the lab's key pair checked with the server at
// creation, the codes kept across a restart of the host, and a code cut short refused.
const run = promisify(execFile);

let rooms: RoomServer;
let home: string;
let host: Host;
let browser: Browser;
let id: string;

const flags = [...MEDIA_FLAGS, `--use-file-for-fake-audio-capture=${toneWav(0, 1, 2)}`];
const hostOptions = () => ({
  home,
  windowManager: true,
  env: { QTWEBENGINE_CHROMIUM_FLAGS: flags.map((flag) => `"${flag}"`).join(" ") },
});

async function x(command: string, ...args: string[]): Promise<string> {
  return (await run(command, args, { env: host.xserver.env })).stdout;
}

async function open(): Promise<void> {
  host = await startHost(hostOptions());
  id = await host.windowId();
  await x("xdotool", "windowactivate", "--sync", id);
}

// A real click in the middle of the first element matching the selector whose text is `text`.
async function click(selector: string, text: string): Promise<void> {
  const box = await waitFor(
    () =>
      host.evaluate<{ x: number; y: number } | null>(`(() => {
        const element = [...document.querySelectorAll(${JSON.stringify(selector)})]
          .find((e) => e.textContent.trim() === ${JSON.stringify(text)});
        if (!element) return null;
        element.scrollIntoView({ block: "center" });
        const { x, y, width, height } = element.getBoundingClientRect();
        return { x: Math.round(x + width / 2), y: Math.round(y + height / 2) };
      })()`),
    `${selector} ${text}`,
  );
  await x("xdotool", "mousemove", "--window", id, String(box.x), String(box.y), "click", "1");
}

// Fills a field as typing would, through the value setter the page's own input handler sees.
const fill = (selector: string, value: string) =>
  host.evaluate(`(() => {
    const field = document.querySelector(${JSON.stringify(selector)});
    const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value").set.call(field, ${JSON.stringify(value)});
    field.dispatchEvent(new Event("input", { bubbles: true }));
  })()`);

const text = (selector: string) =>
  host.evaluate<string>(`[...document.querySelectorAll(${JSON.stringify(selector)})].map((e) => e.textContent).join("|")`);
const until = (what: string, probe: () => Promise<boolean>) => waitFor(() => probe(), what);

async function createSession(secret: string, remember = false): Promise<void> {
  await click(".entrytabs button", "Host session");
  await fill("input[name=url]", `ws://127.0.0.1:${rooms.port}`);
  await fill("input[name=key]", LAB_KEY);
  await fill("input[name=secret]", secret);
  if (remember) await host.evaluate(`document.querySelector(".entry input[name=remember]").checked = true`);
  await click("button[type=submit]", "Create private session");
}

async function joinAs(name: string): Promise<void> {
  await fill('.join input[placeholder="Display name"]', name);
  await click(".join > button", "Join with mic");
  await until("Live", async () => (await text(".join .mode")) === "Desktop · Live");
}

// The code of a seat as its Copy button puts it on the X clipboard (each host start has a display,
// and so a clipboard, of its own).
async function copiedCode(seat: string): Promise<string> {
  if (!(await host.evaluate<boolean>(`document.querySelector(".invite-bar details").open`))) {
    await click(".invite-bar summary", "Invite teammates");
  }
  await click(".passes button", seat);
  const code = await waitFor(async () => {
    const text = await x("xclip", "-o", "-selection", "clipboard");
    return text.startsWith("TV1~") && text;
  }, `${seat}'s code`);
  // The list floats over the join bar; it is put away again.
  await click(".invite-bar summary", "Invite teammates");
  return code;
}

async function leave(): Promise<void> {
  await click(".join > button", "Leave");
  await until("Offline", async () => (await text(".join .mode")) === "Desktop · Offline");
}

beforeAll(async () => {
  rooms = await spawnRoomServer();
  home = makeHome();
  await open();
  browser = await launchLabBrowser(toneWav(0, 1, 2), ["--disable-features=LocalNetworkAccessChecks"]);
});

afterAll(async () => {
  await browser?.close();
  await host?.stop();
  await rooms?.stop("SIGKILL");
  if (home) rmSync(home, { recursive: true, force: true });
});

describe("hosting from the desktop host on a server on this computer", () => {
  let alexCode: string;

  it("asks the server about the key and secret first, and hands out nothing the server refuses", async () => {
    await createSession("not the secret of this lab, 32 bytes");
    await until("the refusal", async () => (await text(".entry [role=alert]")) !== "");
    expect(await text(".entry [role=alert]")).toBe("The server refused this API key and secret.");
    expect(await text(".invite-bar")).toBe("");
    expect(await host.evaluate(`document.querySelector("input[name=secret]").value`)).toBe("");
  });

  it("says how long a secret must be", async () => {
    await createSession("lab-secret");
    await until("the refusal", async () => (await text(".entry [role=alert]")).includes("short"));
    expect(await text(".entry [role=alert]")).toBe("The API secret is too short: it must be at least 32 characters long.");
  });

  it("takes ws:// on loopback with the lab's key pair, and a teammate joins with a code it made", async () => {
    await createSession(LAB_SECRET, true);
    await until("the connected card", async () => (await text(".invite-bar")) !== "");
    expect(await text(".invite-bar > span")).toBe(`Squad A · Radio · 127.0.0.1:${rooms.port}`);
    // The server said yes: no note that it could not be asked.
    expect(await text(".host-note")).toBe("");
    await joinAs("Sam");
    alexCode = await copiedCode("Squad A · Player 2");
    const alex = await openInvitedConsole(browser, alexCode, "Alex");
    // The host's list shows the seat taken once its player is in.
    await until("Alex's seat taken", async () => (await text(".passes button")).includes("Squad A · Player 2 · in session"));
    await alex.context().close();
  });

  it("keeps the session's eight codes across a restart of the host", async () => {
    await leave();
    // Closed as its user closes it, which is when the web view writes its storage out.
    expect(await closeWindow(id, host.xserver, host.exited)).toEqual({ code: 0, signal: null });
    await host.stop();
    await open();
    await click(".rejoin button", "Rejoin Friday Night as Sam");
    await until("Live", async () => (await text(".join .mode")) === "Desktop · Live");
    expect(await copiedCode("Squad A · Player 2")).toBe(alexCode);
  });

  it("notices the server falling silent, stays off the air, and rejoins by itself once it answers", async () => {
    process.kill(rooms.pid, "SIGSTOP");
    try {
      // Well before the client's own ping timeout of 15 s.
      await waitFor(async () => (await text(".join .mode")) === "Desktop · Reconnecting…", "Reconnecting");
      expect(await text("footer .route")).toBe("Mic off");
    } finally {
      process.kill(rooms.pid, "SIGCONT");
    }
    await until("Live", async () => (await text(".join .mode")) === "Desktop · Live");
    await leave();
  });

  it("asks before discarding the session, and refuses a code cut short when it is read", async () => {
    await click(".invite-bar button", "Change session");
    await click(".discard button", "Discard session");
    await until("the lobby", async () => (await text(".lobby")) !== "");
    expect(await host.evaluate(`localStorage.getItem("talvane.session")`)).toBeNull();
    await fill("textarea[name=invite]", alexCode.slice(0, -3));
    await click("button[type=submit]", "Review invitation");
    await until("the refusal", async () => (await text(".entry [role=alert]")) !== "");
    expect(await text(".entry [role=alert]")).toBe("This invitation code is incomplete. Copy it again.");
  });
});
