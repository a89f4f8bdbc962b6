import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { LAB_ORIGIN, launchChromium, MEDIA_FLAGS } from "../../../support/node/chromium";
import { openSessionPage } from "../../../support/node/pages";
import { invitationPasses, pass } from "../../../support/node/passes";

// Seat passes by slot, with the room names the double uses.
type Passes = [string | null, string | null, string | null];

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium(MEDIA_FLAGS);
});
afterAll(() => browser?.close());

describe("joining", () => {
  it("seat 3 with an empty radio pass joins two rooms and publishes only in its squad room", async () => {
    const page = await openSessionPage(browser);
    const result = await page.evaluate(
      async (jordan) => {
        const T = (window as any).T;
        T.double.join("s-a", "seat2", "A name that is thirty chars!!");
        T.double.join("s-a", "guest", "Visitor");
        T.make("j", 3, T.access(3, jordan), "Jo");
        const raised = await T.join("j");
        return {
          raised,
          rooms: T.double.rooms(),
          calls: T.double.calls,
          state: T.lastState("j"),
          published: T.double.published("s-a", "seat3"),
        };
      },
      await invitationPasses(3),
    );
    expect(result.raised).toBeNull();
    expect(result.rooms).toEqual({ "s-a": ["seat2", "guest", "seat3"], "s-all": ["seat3"] });
    expect(result.published).toBe(1);
    expect(result.calls.filter((c: { call: string }) => c.call === "publish")).toEqual([
      { room: "s-a", identity: "seat3", call: "publish", detail: "audio" },
    ]);
    expect(result.calls.filter((c: { call: string }) => c.call === "connect").map((c: { detail: unknown }) => c.detail)).toEqual([
      { url: "wss://voice.example", localLab: false },
      { url: "wss://voice.example", localLab: false },
    ]);
    expect(result.calls.filter((c: { call: string }) => c.call === "setName").map((c: { detail: unknown }) => c.detail)).toEqual([
      "Jo",
      "Jo",
    ]);
    // The unknown identity is left out of members and aliases; the long name is cut to 24.
    expect(result.state.members).toEqual([[3, 2], [], [3]]);
    expect(result.state.aliases).toEqual({ 2: "A name that is thirty ch" });
    await page.close();
  });

  it.each<[string, number, Passes, string[]]>([
    ["a member", 6, ["p-b", null, "p-all"], ["b", "all"]],
    ["a member given a radio pass it holds no grant for", 6, ["p-b", "p-radio", "p-all"], ["b", "all"]],
    ["a leader", 1, ["p-b", "p-radio", "p-all"], ["b", "radio", "all"]],
  ])("in the local lab, %s asks the seat service and joins its granted rooms", async (_, seat, names, joined) => {
    const page = await openSessionPage(browser);
    const requests: { method: string; marker?: string; body: string | null }[] = [];
    await page.route(`${LAB_ORIGIN}/seat/${seat}`, async (route) => {
      const request = route.request();
      requests.push({ method: request.method(), marker: request.headers()["x-talvane"], body: request.postData() });
      const identity = ["Sam", "Riley", "Alex", "Jordan", "Quinn", "Taylor", "Morgan", "Casey"][seat];
      const passes = await Promise.all(
        names.map((room, slot) =>
          room ? pass(identity, room.slice(2), { canPublish: slot < 2 || identity === "Riley" }) : null,
        ),
      );
      await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(passes) });
    });
    const result = await page.evaluate(async (id) => {
      const T = (window as any).T;
      T.make("j", id, null);
      const raised = await T.join("j");
      return {
        raised,
        rooms: Object.keys(T.double.rooms()),
        connects: T.double.calls.filter((c: { call: string }) => c.call !== "publish"),
      };
    }, seat);
    expect(result.raised).toBeNull();
    expect(requests).toEqual([{ method: "POST", marker: "talvane", body: null }]);
    expect(result.rooms).toEqual(joined);
    // No names are set in the lab, and the lab server is reached without ICE servers.
    expect(result.connects.map((c: { call: string; detail: unknown }) => [c.call, c.detail])).toEqual(
      joined.map(() => ["connect", { url: "ws://127.0.0.1:17880", localLab: true }]),
    );
    await page.close();
  });

  it("names a voice by its seat's identity, any other as a guest that cannot pass for a seat or You", async () => {
    const page = await openSessionPage(browser);
    const speakers = await page.evaluate(
      async (taylor) => {
        const T = (window as any).T;
        T.speak("s-b", "seat1", 0.5);
        T.speak("s-b", "guest", 0.5, "Visitor");
        T.speak("s-b", "bot", 0.5);
        T.speak("s-b", "impostor", 0.5, "Riley");
        T.speak("s-b", "mirror", 0.5, "You");
        T.make("j", 5, T.access(5, taylor));
        await T.join("j");
        T.probes.j.session.configure(T.settings({ levels: { 0: 100, 1: 100, 2: 100, "Visitor (guest)": 0, bot: 0 } }));
        await new Promise((resolve) => setTimeout(resolve, 600));
        return T.lastState("j").speakers;
      },
      await invitationPasses(5),
    );
    // A voice that is no seat takes no member level, so a level keyed by its name does not silence it.
    expect(speakers).toEqual([["Riley", "Visitor (guest)", "bot (guest)", "Riley (guest)", "You (guest)"], [], []]);
    await page.close();
  });
});

describe("devices", () => {
  it.each<[string, [string, string], string | null]>([
    ["system defaults", ["", ""], null],
    ["a chosen input and output", ["mic-7", "speakers-2"], null],
    ["an output the platform refuses", ["", "gone"], "Requested device not found"],
  ])("%s", async (_, devices, raised) => {
    // Records what the session asks of the platform, then answers with the fake devices.
    const page = await openSessionPage(
      browser,
      "window.asked = { sinks: [], mics: [] };" +
        "AudioContext.prototype.setSinkId = function (id) { asked.sinks.push(id); return id === 'gone' ? Promise.reject(new DOMException('Requested device not found', 'NotFoundError')) : Promise.resolve(); };" +
        "const open = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);" +
        "navigator.mediaDevices.getUserMedia = (c) => { asked.mics.push(c); return open({ audio: true }); };",
    );
    const result = await page.evaluate(
      async ([devices, jordan]) => {
        const T = (window as any).T;
        T.make("j", 3, T.access(3, jordan), "", devices);
        return { raised: await T.join("j"), asked: (window as any).asked };
      },
      [devices, await invitationPasses(3)] as const,
    );
    expect(result.raised).toBe(raised);
    expect(result.asked.sinks).toEqual(devices[1] ? [devices[1]] : []);
    const constraints = { echoCancellation: true, noiseSuppression: true, channelCount: 1 };
    expect(result.asked.mics).toEqual(
      raised ? [] : [{ audio: devices[0] ? { deviceId: { exact: devices[0] }, ...constraints } : constraints }],
    );
    await page.close();
  });
});

describe("sending", () => {
  it("in desktop mode the test tone goes to at most one room at a time, following the talk keys", async () => {
    const page = await openSessionPage(
      browser,
      "window.__TALVANE__ = {}; window.__talvaneTestSource = true; window.micRequests = 0;" +
        "const open = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);" +
        "navigator.mediaDevices.getUserMedia = (c) => { window.micRequests++; return open(c); };",
    );
    const seats = await Promise.all([2, 1, 0].map((seat) => invitationPasses(seat)));
    await page.evaluate(async ([alex, riley, sam]) => {
      const T = (window as any).T;
      T.make("alex", 2, T.access(2, alex));
      T.make("riley", 1, T.access(1, riley));
      T.make("sam", 0, T.access(0, sam));
      for (const key of ["alex", "riley", "sam"]) await T.join(key);
      // The receivers only listen; muted, they send nothing of their own.
      T.probes.alex.session.configure(T.settings({ mute: true }));
      T.probes.riley.session.configure(T.settings({ mute: true }));
    }, seats);
    const published = await page.evaluate(() => {
      const T = (window as any).T;
      return ["s-a", "s-radio", "s-all"].map((room) => T.double.published(room, "seat0"));
    });
    expect(published).toEqual([1, 1, 1]);
    expect(await page.evaluate(() => (window as any).micRequests)).toBe(0);

    const phases: [Record<string, string>, number][] = [
      [{}, 0],
      [{ pad: "Mouse4" }, 1],
      [{ pad: "Mouse5" }, 2],
      [{ pad: "Mouse4", mouse: "Mouse5" }, -1],
      [{}, 0],
    ];
    for (const [keys, expected] of phases) {
      const samples = await page.evaluate(
        async ([held, expected]) => {
          const T = (window as any).T;
          const started = performance.now();
          T.probes.sam.session.configure(T.settings({ keys: held }));
          const carrying = () => [
            ...new Set(
              [...T.feeds("alex"), ...T.feeds("riley")]
                .filter((feed: { name: string; peak: number }) => feed.name === "Sam" && feed.peak > 0.05)
                .map((feed: { slot: number }) => feed.slot),
            ),
          ];
          const settled = () => {
            const now = carrying();
            return now.length === (expected < 0 ? 0 : 1) && (expected < 0 || now[0] === expected);
          };
          // Wait for the gate's report and for the receivers to hear the change (the tone takes
          // the network's time to stop or start there), then sample their feeds over a while.
          while ((T.lastState("sam").sending !== expected || !settled()) && performance.now() - started < 10000)
            await new Promise((r) => setTimeout(r, 10));
          const seen: number[][] = [];
          for (let k = 0; k < 8; k++) {
            seen.push(carrying() as number[]);
            await new Promise((r) => setTimeout(r, 50));
          }
          return { seen, sending: T.lastState("sam").sending };
        },
        [keys, expected] as const,
      );
      expect(samples.sending).toBe(expected);
      for (const carrying of samples.seen) expect(carrying).toEqual(expected < 0 ? [] : [expected]);
    }
    await page.close();
  });
});
