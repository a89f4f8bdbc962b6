import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startHost, waitFor, type Host } from "../../../support/node/host-process";
import { bindings, heard, startListening } from "../../../support/node/host-events";
import { startPortalDesktop, type PortalDesktop } from "../../../support/node/portal";
import { startWeston, type WaylandDesktop } from "../../../support/node/weston";

// The host on a real (headless) Wayland compositor with Qt's Wayland plugin installed: its window
// runs through Xwayland, shows the document, and its talk keys go through the desktop portal.
const run = promisify(execFile);
let weston: WaylandDesktop;
let desktop: PortalDesktop;
let host: Host;

beforeAll(async () => {
  weston = await startWeston();
  desktop = await startPortalDesktop();
  const { WAYLAND_DISPLAY, XDG_SESSION_TYPE } = weston.env;
  host = await startHost({ xserver: weston, env: { ...desktop.env, WAYLAND_DISPLAY, XDG_SESSION_TYPE } });
  await startListening(host);
});

afterAll(async () => {
  await host?.stop();
  await desktop?.stop();
  await weston?.stop();
});

describe("the host on a Wayland desktop", () => {
  it("opens its window on Xwayland, not as a Wayland client, and shows the document", async () => {
    const window = await host.windowId();
    const { stdout } = await run("xdotool", ["getwindowname", window], { env: weston.env });
    expect(stdout.trim()).toBe("Talvane");
    // The console draws once the host has answered its first calls, after the document loaded.
    await expect.poll(() => host.evaluate<boolean>("document.querySelector('#root').childElementCount > 0")).toBe(true);
    expect(host.stderr()).not.toMatch(/platform plugin/i);
  });

  it("binds its talk keys with the portal and hears them", async () => {
    expect(await bindings(host, ["F6", "F7"], false)).toEqual({ value: null });
    expect(desktop.taken().map((e) => e.event)).toEqual(["session", "bind"]);
    await desktop.command("activate talk-all");
    await desktop.command("deactivate talk-all");
    const events: [string, unknown][] = [];
    await expect
      .poll(async () => (events.push(...(await heard(host))), events), { timeout: 20_000 })
      .toEqual([
        ["talk-key", [2, true]],
        ["talk-key", [2, false]],
      ]);
  });

  it("tells the document it is on Wayland, which says by the side-button box that they do not talk here", async () => {
    expect(await host.evaluate("window.__TALVANE__.facts")).toEqual({ desktop: "wayland" });
    // The host keeps seat 0, a leader's, whose join bar offers the side buttons.
    await waitFor(() => host.evaluate<boolean>(`Boolean(document.querySelector(".entrytabs"))`), "the lobby");
    await host.evaluate(`(async () => {
      [...document.querySelectorAll(".entrytabs button")].find((b) => b.textContent.trim() === "Host session").click();
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50)));
      const form = document.querySelector(".entry form");
      for (const [name, value] of [["url", "wss://lk.example.test"], ["key", "APIdevkey01"], ["secret", "s".repeat(40)]]) {
        form.elements.namedItem(name).value = value;
      }
      form.requestSubmit();
    })()`);
    const note = await waitFor(
      () =>
        host.evaluate<string | null>(`(() => {
          const box = [...document.querySelectorAll(".join label")].find((l) => l.textContent.trim() === "Mouse 4/5");
          const id = box?.querySelector("input").getAttribute("aria-describedby");
          return id && document.getElementById(id)?.textContent;
        })()`),
      "the side-button box and its note",
    );
    expect(note).toBe("On a Wayland desktop the side buttons do not talk: its shortcut portal binds no mouse buttons.");
  });
});
