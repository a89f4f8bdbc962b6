import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MEDIA_FLAGS } from "../../support/node/chromium.ts";
import { startHost, waitFor, type Host } from "../../support/node/host-process.ts";
import { signInvites } from "../../support/node/host-standin.ts";
import { openInvitedConsole } from "../../support/node/invited-console.ts";
import { launchLabBrowser, toneWav } from "../../support/node/lab-browser.ts";
import { spawnRoomServer, type RoomServer } from "../../support/node/livekit-server.ts";
import { LAB_KEY, LAB_SECRET } from "../../support/node/passes.ts";
import { startTlsFront, TEST_NAME_FLAGS, type TlsFront } from "../../support/node/tls-front.ts";

// The real desktop host, whose web engine can choose the output of a media element but not of an
// audio context, plays the session on the headphones chosen in its device picker.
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
  const flags = [...MEDIA_FLAGS, ...TEST_NAME_FLAGS];
  host = await startHost({ env: { QTWEBENGINE_CHROMIUM_FLAGS: flags.map((flag) => `"${flag}"`).join(" ") } });
  browser = await launchLabBrowser(toneWav(0.4, 0.6, 30), [...TEST_NAME_FLAGS, "--disable-features=LocalNetworkAccessChecks"]);
});

afterAll(async () => {
  await browser?.close();
  await host?.stop();
  await front?.close();
  await rooms?.stop("SIGKILL");
});

describe("the desktop host's output device", () => {
  it("offers the headphones and plays what it hears there", async () => {
    // Every element whose output the page chooses, with the device it chose.
    await host.evaluate(`(() => {
      const choose = HTMLMediaElement.prototype.setSinkId;
      window.__sinks = [];
      HTMLMediaElement.prototype.setSinkId = function (id) {
        window.__sinks.push(this);
        return choose.call(this, id);
      };
      const field = document.querySelector("textarea[name=invite]");
      field.value = ${JSON.stringify(code(2))};
      field.dispatchEvent(new Event("input", { bubbles: true }));
      field.form.requestSubmit();
    })()`);
    await waitFor(() => host.evaluate<boolean>(`!!document.querySelector(".devices summary")`), "the device picker");
    await host.evaluate(`document.querySelector(".devices summary").click()`);
    const output = await waitFor(
      () =>
        host.evaluate<string | null>(`(() => {
          const list = document.querySelector('select[aria-label="Headphones"]');
          const option = [...list.options].find((o) => o.textContent === "Fake Audio Output 1");
          return !list.disabled && option ? option.value : null;
        })()`),
      "an enabled Headphones list",
    );
    await host.evaluate(`(() => {
      const list = document.querySelector('select[aria-label="Headphones"]');
      list.value = ${JSON.stringify(output)};
      list.dispatchEvent(new Event("change", { bubbles: true }));
      const name = document.querySelector('.join input[placeholder="Display name"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(name, "Alex");
      name.dispatchEvent(new Event("input", { bubbles: true }));
      [...document.querySelectorAll(".join button")].find((b) => b.textContent === "Join with mic").click();
    })()`);
    await waitFor(() => host.evaluate<boolean>(`document.querySelector(".join .mode").textContent.endsWith("· Live")`), "Live");

    const sam = await openInvitedConsole(browser, code(0), "Sam");
    await expect.poll(() => host.evaluate<string>("document.body.innerText"), { timeout: 20000 }).toContain("Sam speaking");
    const sink = await host.evaluate<{ id: string; playing: boolean; live: boolean }[]>(
      `window.__sinks.map((e) => ({ id: e.sinkId, playing: !e.paused, live: e.srcObject.getAudioTracks()[0].readyState === "live" }))`,
    );
    expect(sink).toEqual([{ id: output, playing: true, live: true }]);
    await sam.context().close();
  });
});
