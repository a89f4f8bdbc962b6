import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startHost, type Host } from "../../../support/node/host-process";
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
    expect(await host.evaluate<boolean>("document.querySelector('#root').childElementCount > 0")).toBe(true);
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
});
