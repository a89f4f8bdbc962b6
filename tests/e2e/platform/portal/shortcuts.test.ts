import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startHost, waitFor, type Host } from "../../../support/node/host-process";
import { bindings, heard, startListening } from "../../../support/node/host-events";
import { startPortalDesktop, startSessionBus, type PortalDesktop, type SessionBus } from "../../../support/node/portal";
import { startXvfb, type XServer } from "../../../support/node/xvfb";

// Talk keys in a Wayland session go through the desktop portal's global shortcuts: the real
// xdg-desktop-portal frontend on a private session bus, with the test acting as the desktop
// behind it. The host's window stays on Xvfb (Qt's xcb platform); only the session says Wayland.
const run = promisify(execFile);
const RADIO = "Ctrl+Shift+R";
const ALL = "Ctrl+Shift+B";
const WAYLAND = { XDG_SESSION_TYPE: "wayland", QT_QPA_PLATFORM: "xcb" };

let xserver: XServer;
let desktop: PortalDesktop;
let host: Host;

async function heardAfterQuiet(h: Host): Promise<[string, unknown][]> {
  await new Promise((r) => setTimeout(r, 300));
  return heard(h);
}

async function heardAtLeast(h: Host, count: number): Promise<[string, unknown][]> {
  const all: [string, unknown][] = [];
  await waitFor(async () => (all.push(...(await heard(h))), all.length >= count), `${count} host events`);
  return [...all, ...(await heardAfterQuiet(h))];
}

async function xdotool(...args: string[]): Promise<void> {
  await run("xdotool", args, { env: xserver.env });
}

beforeAll(async () => {
  xserver = await startXvfb({ windowManager: true });
  desktop = await startPortalDesktop();
  host = await startHost({ xserver, env: { ...desktop.env, ...WAYLAND } });
  await startListening(host);
});

afterAll(async () => {
  await host?.stop();
  await desktop?.stop();
  await xserver?.stop();
});

beforeEach(async () => {
  await heard(host);
  desktop.taken();
});

describe("bindings through the portal", () => {
  it("opens one session and binds both talk shortcuts in one request, with the chords as preferred triggers", async () => {
    expect(await bindings(host, [RADIO, ALL], true)).toEqual({ value: null });
    const asked = desktop.taken();
    expect(asked.map((e) => e.event)).toEqual(["session", "bind"]);
    expect(asked[1].session).toBe(asked[0].session);
    expect(asked[1].shortcuts).toEqual([
      { id: "talk-radio", description: "Talk on Shared Radio", preferred_trigger: "CTRL+SHIFT+r" },
      { id: "talk-all", description: "Talk to All Players", preferred_trigger: "CTRL+SHIFT+b" },
    ]);
  });

  // What the desktop reports, and what the document must hear: one press and one release per
  // hold, in order, whatever the desktop repeats or interleaves.
  const holds: { name: string; desktop: string[]; document: [number, boolean][] }[] = [
    {
      name: "one hold",
      desktop: ["activate talk-radio", "deactivate talk-radio"],
      document: [
        [1, true],
        [1, false],
      ],
    },
    {
      name: "repeated activations while held",
      desktop: ["activate talk-all", "activate talk-all", "activate talk-all", "deactivate talk-all"],
      document: [
        [2, true],
        [2, false],
      ],
    },
    {
      name: "A down, B down, A up, B up",
      desktop: ["activate talk-radio", "activate talk-all", "deactivate talk-radio", "deactivate talk-all"],
      document: [
        [1, true],
        [2, true],
        [1, false],
        [2, false],
      ],
    },
    {
      name: "A down, B down, B up, A up",
      desktop: ["activate talk-radio", "activate talk-all", "deactivate talk-all", "deactivate talk-radio"],
      document: [
        [1, true],
        [2, true],
        [2, false],
        [1, false],
      ],
    },
    {
      name: "a release with no press and a second release",
      desktop: ["deactivate talk-all", "activate talk-radio", "deactivate talk-radio", "deactivate talk-radio"],
      document: [
        [1, true],
        [1, false],
      ],
    },
    {
      name: "an id the host never bound",
      desktop: ["activate talk-squad", "deactivate talk-squad"],
      document: [],
    },
  ];
  it.each(holds)("turns $name into the document's presses and releases", async ({ desktop: steps, document }) => {
    for (const step of steps) await desktop.command(step);
    const events = document.length ? await heardAtLeast(host, document.length) : await heardAfterQuiet(host);
    expect(events).toEqual(document.map((payload) => ["talk-key", payload]));
  });

  it("sends no side-button events: the poller does not run in a Wayland session", async () => {
    await xdotool("mousemove", "700", "500", "mousedown", "8", "sleep", "0.1", "mousedown", "9", "sleep", "0.1");
    await xdotool("mouseup", "8", "mouseup", "9");
    expect(await heardAfterQuiet(host)).toEqual([]);
  });

  it("lets the desktop's end of the session release a held shortcut", async () => {
    await desktop.command("activate talk-all");
    expect(await heardAtLeast(host, 1)).toEqual([["talk-key", [2, true]]]);
    await desktop.command("end");
    expect(await heardAtLeast(host, 1)).toEqual([["talk-key", [2, false]]]);
    // The host keeps nothing of the ended session: the next bindings opens a new one.
    expect(await bindings(host, [RADIO, ALL], true)).toEqual({ value: null });
    expect(desktop.taken().map((e) => e.event)).toEqual(["session", "bind"]);
  });

  it("releases a held shortcut when the portal goes away with the session", async () => {
    await desktop.command("activate talk-radio");
    expect(await heardAtLeast(host, 1)).toEqual([["talk-key", [1, true]]]);
    await desktop.restartFrontend();
    expect(await heardAtLeast(host, 1)).toEqual([["talk-key", [1, false]]]);
    expect(await bindings(host, [RADIO, ALL], true)).toEqual({ value: null });
    expect(desktop.taken().map((e) => e.event)).toEqual(["session", "bind"]);
  });

  it("replaces the pair on a rebind: the old session closes before the new one binds", async () => {
    expect(await bindings(host, [RADIO, ALL], false)).toEqual({ value: null });
    const first = desktop.taken().find((e) => e.event === "bind")!.session;
    expect(await bindings(host, ["F6", "F7"], false)).toEqual({ value: null });
    const asked = desktop.taken();
    expect(asked.map((e) => e.event)).toEqual(["closed", "session", "bind"]);
    expect(asked[0].session).toBe(first);
    expect(asked[2].session).not.toBe(first);
    expect(asked[2].shortcuts!.map((s) => s.preferred_trigger)).toEqual(["F6", "F7"]);
    await desktop.command("activate talk-radio");
    await desktop.command("deactivate talk-radio");
    expect(await heardAtLeast(host, 2)).toEqual([
      ["talk-key", [1, true]],
      ["talk-key", [1, false]],
    ]);
  });

  it("takes activations of its own session only: not of one it closed, not of another program's", async () => {
    expect(await bindings(host, [RADIO, ALL], false)).toEqual({ value: null });
    const old = desktop.taken().find((e) => e.event === "bind")!.session!;
    expect(await bindings(host, [RADIO, ALL], false)).toEqual({ value: null });
    desktop.taken();
    const other = await startHost({ xserver, env: { ...desktop.env, ...WAYLAND } });
    try {
      await startListening(other);
      expect(await bindings(other, [RADIO, ALL], false)).toEqual({ value: null });
      const foreign = desktop.taken().find((e) => e.event === "bind")!.session!;
      for (const session of [old, foreign]) await desktop.command(`activate-in ${session} talk-radio`);
      // The other program hears its own press; by then the host would have heard it too.
      expect(await heardAtLeast(other, 1)).toEqual([["talk-key", [1, true]]]);
      await desktop.command(`deactivate-in ${foreign} talk-radio`);
      expect(await heardAtLeast(other, 1)).toEqual([["talk-key", [1, false]]]);
      expect(await heardAfterQuiet(host)).toEqual([]);
    } finally {
      await other.stop();
    }
  });

  it("closes the session for an empty list, also with mouse true", async () => {
    expect(await bindings(host, [RADIO, ALL], true)).toEqual({ value: null });
    const session = desktop.taken().find((e) => e.event === "bind")!.session;
    expect(await bindings(host, [], true)).toEqual({ value: null });
    expect(desktop.taken()).toEqual([{ event: "closed", session }]);
    await expect(desktop.command("activate talk-radio")).rejects.toThrow(/No such file/);
    expect(await heardAfterQuiet(host)).toEqual([]);
  });
});

describe("mute and deafen shortcuts through the portal", () => {
  const withToggles = (toggles: (string | null)[]) =>
    host.evaluate(
      `window.__TALVANE__.invoke("bindings", ${JSON.stringify({ keys: [RADIO, ALL], mouse: false, toggles })}).then((value) => ({ value }), (error) => ({ error }))`,
    );

  it("are asked for in the same request as the talk keys, named for what they do, and report each activation once", async () => {
    expect(await withToggles(["F8", "Ctrl+Shift+D"])).toEqual({ value: null });
    const bound = desktop.taken().find((e) => e.event === "bind")!;
    expect(bound.shortcuts!.slice(2)).toEqual([
      { id: "toggle-mute", description: "Mute my microphone", preferred_trigger: "F8" },
      { id: "toggle-deafen", description: "Deafen", preferred_trigger: "CTRL+SHIFT+d" },
    ]);
    for (const step of ["activate toggle-mute", "activate toggle-mute", "deactivate toggle-mute", "activate talk-radio"])
      await desktop.command(step);
    await desktop.command("activate toggle-deafen");
    await desktop.command("deactivate toggle-deafen");
    await desktop.command("deactivate talk-radio");
    expect(await heardAtLeast(host, 4)).toEqual([
      ["toggle-key", 1],
      ["talk-key", [1, true]],
      ["toggle-key", 2],
      ["talk-key", [1, false]],
    ]);
  });

  it("are named with the talk keys when the user cancels the dialog", async () => {
    await desktop.command("answer 1");
    expect(await withToggles([null, "F9"])).toEqual({
      error: `Cannot register ${RADIO}, ${ALL} and F9: the desktop's shortcut dialog was cancelled`,
    });
  });
});

describe("the squad talk key through the portal", () => {
  it("is asked for named for what it does, held as the talk keys are and let go when the bindings end", async () => {
    const args = { keys: [], mouse: false, squad: "Ctrl+Shift+V" };
    expect(
      await host.evaluate(
        `window.__TALVANE__.invoke("bindings", ${JSON.stringify(args)}).then((value) => ({ value }), (error) => ({ error }))`,
      ),
    ).toEqual({ value: null });
    const bound = desktop.taken().find((e) => e.event === "bind")!;
    expect(bound.shortcuts).toEqual([{ id: "talk-squad", description: "Talk to my squad", preferred_trigger: "CTRL+SHIFT+v" }]);
    await desktop.command("activate talk-squad");
    await desktop.command("deactivate talk-squad");
    await desktop.command("activate talk-squad");
    expect(await heardAtLeast(host, 3)).toEqual([
      ["talk-key", [3, true]],
      ["talk-key", [3, false]],
      ["talk-key", [3, true]],
    ]);
    // Still held when the console leaves: the document hears it go.
    expect(await bindings(host, [], false)).toEqual({ value: null });
    expect(await heardAtLeast(host, 1)).toEqual([["talk-key", [3, false]]]);
  });
});

describe("a bind whose dialog stays open", () => {
  it("leaves the window answering: a call made meanwhile is answered before the dialog closes", async () => {
    await desktop.command("answer-after 6000");
    const bound = bindings(host, [RADIO, ALL], false);
    await desktop.until("bind");
    // A second into the dialog, as the self-test's first call would come.
    await new Promise((r) => setTimeout(r, 1000));
    const diagnostic = host.evaluate(`window.__TALVANE__.invoke("diagnostic", { message: "probe" })`);
    expect(await diagnostic).toBe(false);
    // Answered while the dialog is still open: the desktop has not answered the bind yet. (Which
    // of its answer and the host's answer to the bind reaches the test first is not told.)
    expect(desktop.taken().map((e) => e.event)).not.toContain("answered");
    await desktop.until("answered");
    expect(await bound).toEqual({ value: null });
    await desktop.command("activate talk-radio");
    expect(await heardAtLeast(host, 1)).toEqual([["talk-key", [1, true]]]);
    await desktop.command("deactivate talk-radio");
    expect(await heardAtLeast(host, 1)).toEqual([["talk-key", [1, false]]]);
  });

  it("is withdrawn by a leave meanwhile: the pending bind fails, the leave is answered, nothing stays bound", async () => {
    await desktop.command("answer-after 6000");
    const bound = bindings(host, [RADIO, ALL], false);
    const asked = await desktop.until("bind");
    const session = asked.find((e) => e.event === "bind")!.session;
    expect(await bindings(host, [], false)).toEqual({ value: null });
    expect(await bound).toEqual({ error: `Cannot register ${RADIO} and ${ALL}: the shortcuts were withdrawn` });
    expect(desktop.taken()).toContainEqual({ event: "closed", session });
    await desktop.until("answered");
    await expect(desktop.command("activate talk-radio")).rejects.toThrow(/No such file/);
    expect(await heardAfterQuiet(host)).toEqual([]);
  });
});

describe("a bind the desktop refuses or changes", () => {
  const refusals: { name: string; desktop: string; error: string }[] = [
    {
      name: "the user cancels the dialog",
      desktop: "answer 1",
      error: `Cannot register ${RADIO} and ${ALL}: the desktop's shortcut dialog was cancelled`,
    },
    {
      name: "the desktop ends the request",
      desktop: "answer 2",
      error: `Cannot register ${RADIO} and ${ALL}: the desktop refused the shortcuts`,
    },
    {
      name: "the user picks another key",
      desktop: "assign talk-all Ctrl+Alt+B",
      error: `Cannot register ${ALL}: the desktop assigned Ctrl+Alt+B instead`,
    },
    {
      name: "the user leaves a shortcut without a key",
      desktop: "assign talk-radio",
      error: `Cannot register ${RADIO}: the desktop assigned no key to it`,
    },
    {
      name: "the desktop binds only one",
      desktop: "drop talk-all",
      error: `Cannot register ${ALL}: the desktop did not bind it`,
    },
  ];
  it.each(refusals)("fails bindings when $name, and leaves nothing bound", async ({ desktop: step, error }) => {
    await desktop.command(step);
    expect(await bindings(host, [RADIO, ALL], true)).toEqual({ error });
    const asked = desktop.taken();
    const bound = asked.find((e) => e.event === "bind")!;
    // The session that was asked is closed again, so no shortcut of it stays with the desktop.
    expect(asked.at(-1)).toEqual({ event: "closed", session: bound.session });
    await expect(desktop.command("activate talk-radio")).rejects.toThrow(/No such file/);
    expect(await heardAfterQuiet(host)).toEqual([]);
  });

  it("fails with the portal's own reason when the desktop ends the session before the bind", async () => {
    await desktop.command("end-next-session");
    expect(await bindings(host, [RADIO, ALL], true)).toEqual({
      error: `Cannot register ${RADIO} and ${ALL}: Invalid session`,
    });
    expect(desktop.taken().map((e) => e.event)).toEqual(["session"]);
    expect(await heardAfterQuiet(host)).toEqual([]);
  });

  it("fails bindings when the desktop closes the session while the bind waits", async () => {
    await desktop.command("end-on-bind");
    expect(await bindings(host, [RADIO, ALL], true)).toEqual({
      error: `Cannot register ${RADIO} and ${ALL}: the desktop closed the shortcut session`,
    });
    expect(desktop.taken().map((e) => e.event)).toEqual(["session", "bind"]);
    expect(await heardAfterQuiet(host)).toEqual([]);
  });

  it("takes a trigger the desktop describes in its own words as the chord asked for", async () => {
    await desktop.command("assign talk-radio Shift+Ctrl+R");
    expect(await bindings(host, [RADIO, ALL], true)).toEqual({ value: null });
  });
});

describe("the shortcut service a session gets", () => {
  let plainBus: SessionBus;
  beforeAll(async () => {
    plainBus = await startSessionBus();
  });
  afterAll(async () => {
    await plainBus?.stop();
  });

  const sessions: { name: string; env: () => NodeJS.ProcessEnv; service: "portal" | "X11" }[] = [
    {
      name: "WAYLAND_DISPLAY set",
      env: () => ({ ...desktop.env, WAYLAND_DISPLAY: "wayland-0", QT_QPA_PLATFORM: "xcb" }),
      service: "portal",
    },
    {
      name: "an X11 session whose portal offers shortcuts",
      env: () => ({ ...desktop.env, XDG_SESSION_TYPE: "x11" }),
      service: "X11",
    },
    { name: "a Wayland session without the portal", env: () => ({ ...plainBus.env, ...WAYLAND }), service: "X11" },
  ];
  it.each(sessions)("in $name is the $service service", async ({ env, service }) => {
    const other = await startHost({ xserver, env: env() });
    try {
      await startListening(other);
      expect(await bindings(other, [RADIO, ALL], true)).toEqual({ value: null });
      expect(desktop.taken().some((e) => e.event === "bind")).toBe(service === "portal");
      // X key grabs answer xdotool's chord; the portal does not see X keys at all.
      await xdotool("key", "ctrl+shift+r");
      const keys = service === "X11" ? await heardAtLeast(other, 2) : await heardAfterQuiet(other);
      expect(keys).toEqual(
        service === "X11"
          ? [
              ["talk-key", [1, true]],
              ["talk-key", [1, false]],
            ]
          : [],
      );
    } finally {
      await other.stop();
    }
  });
});
