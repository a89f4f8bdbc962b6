import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { LAB_ORIGIN, launchChromium, MEDIA_FLAGS } from "../../../support/node/chromium";
import { openSessionPage } from "../../../support/node/pages";
import { invitationPasses } from "../../../support/node/passes";

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium(MEDIA_FLAGS);
});
afterAll(() => browser?.close());

const CAPTURE = "WebRTC capture unavailable in this window. Open the local browser client.";

// Sam (seat 0) joined in all three rooms, talking on the radio, hearing Riley there.
async function live(page: Page) {
  return page.evaluate(
    async (sam) => {
      const T = (window as any).T;
      T.speak("s-radio", "seat1", 0.3, "", "sine");
      T.make("sam", 0, T.access(0, sam));
      const raised = await T.join("sam");
      T.probes.sam.session.configure(T.settings({ keys: { pad: "Mouse4" } }));
      // Until the gate reports the radio route taken.
      const deadline = performance.now() + 30000;
      while (T.lastState("sam")?.sending !== 1 && performance.now() < deadline) await new Promise((r) => setTimeout(r, 10));
      return raised;
    },
    await invitationPasses(0),
  );
}

// What the session has released and reported once it ended.
const ending = (page: Page) =>
  page.evaluate(() => {
    const T = (window as any).T;
    const { context, microphone, failures, states } = T.probes.sam;
    return {
      failures,
      updates: states.length,
      context: context.state,
      feeds: T.feeds("sam").length,
      mic: microphone?.getTracks().map((track: MediaStreamTrack) => track.readyState),
      seatsInRooms: Object.values(T.double.rooms())
        .flat()
        .filter((identity) => identity === "seat0").length,
    };
  });

describe("joins that cannot be made", () => {
  it.each([
    ["no microphone capture", "Object.defineProperty(navigator.mediaDevices, 'getUserMedia', { value: undefined });"],
    ["no AudioWorklet", "Object.defineProperty(BaseAudioContext.prototype, 'audioWorklet', { get: () => undefined });"],
  ])("%s raises the capture message", async (_, before) => {
    const page = await openSessionPage(browser, before);
    const raised = await page.evaluate(
      async (sam) => {
        const T = (window as any).T;
        T.make("sam", 0, T.access(0, sam));
        return T.join("sam");
      },
      await invitationPasses(0),
    );
    expect(raised).toBe(CAPTURE);
    await page.close();
  });

  it.each([
    ["a 404", { status: 404, body: "no such seat" }],
    ["an answer that is no list of passes", { status: 200, body: '{"a":1}' }],
  ])("the seat service answering %s gives Seat unavailable", async (_, answer) => {
    const page = await openSessionPage(browser);
    await page.route(`${LAB_ORIGIN}/seat/3`, (route) => route.fulfill({ ...answer, contentType: "application/json" }));
    const result = await page.evaluate(async () => {
      const T = (window as any).T;
      T.make("j", 3, null);
      return { raised: await T.join("j"), rooms: T.double.rooms(), failures: T.probes.j.failures };
    });
    expect(result).toEqual({ raised: "Seat unavailable", rooms: {}, failures: [] });
    await page.close();
  });

  it("a room refusing its pass raises the client's message, not a disconnect", async () => {
    const page = await openSessionPage(browser);
    const [squad, , all] = await invitationPasses(0);
    const result = await page.evaluate(
      async (passes) => {
        const T = (window as any).T;
        T.make("sam", 0, T.access(0, passes));
        return { raised: await T.join("sam"), failures: T.probes.sam.failures };
      },
      [squad, "not a pass", all],
    );
    expect(result).toEqual({ raised: "invalid token", failures: [] });
    await page.close();
  });
});

describe("closing while connect waits", () => {
  it("stops the microphone obtained after close and raises Disconnected", async () => {
    const page = await openSessionPage(
      browser,
      "const open = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices); window.mic = {};" +
        "navigator.mediaDevices.getUserMedia = (c) => new Promise((resolve, reject) => {" +
        "  window.mic.release = () => open(c).then((s) => { window.mic.stream = s; resolve(s); }, reject); });",
    );
    const result = await page.evaluate(
      async (sam) => {
        const T = (window as any).T;
        const mic = (window as any).mic;
        const { session, failures } = T.make("sam", 0, T.access(0, sam));
        const joining = T.join("sam");
        while (!mic.release) await new Promise((r) => setTimeout(r, 5));
        session.close();
        mic.release();
        const raised = await joining;
        return {
          raised,
          tracks: mic.stream.getTracks().map((track: MediaStreamTrack) => track.readyState),
          failures,
          rooms: T.double.rooms(),
        };
      },
      await invitationPasses(0),
    );
    expect(result).toEqual({ raised: "Disconnected", tracks: ["ended"], failures: [], rooms: {} });
    await page.close();
  });

  it("cancels the seat-service request", async () => {
    const page = await openSessionPage(browser);
    let asked!: () => void;
    const requested = new Promise<void>((resolve) => (asked = resolve));
    await page.route(`${LAB_ORIGIN}/seat/3`, () => asked());
    const joining = page.evaluate(() => {
      const T = (window as any).T;
      T.make("j", 3, null);
      return T.join("j");
    });
    await requested;
    await page.evaluate(() => (window as any).T.probes.j.session.close());
    expect(await joining).toBe("Disconnected");
    await page.close();
  });

  it("leaves a room whose connection completes after close", async () => {
    const page = await openSessionPage(browser);
    const result = await page.evaluate(
      async (sam) => {
        const T = (window as any).T;
        const { session, failures } = T.make("sam", 0, T.access(0, sam));
        const joining = T.join("sam");
        while (!T.double.calls.length) await new Promise((r) => setTimeout(r, 0));
        session.close();
        return {
          raised: await joining,
          calls: T.double.calls.map((c: { call: string; room: string }) => `${c.call} ${c.room}`),
          rooms: T.double.rooms(),
          failures,
        };
      },
      await invitationPasses(0),
    );
    expect(result).toEqual({
      raised: "Disconnected",
      calls: ["connect s-a", "disconnect s-a"],
      rooms: { "s-a": [] },
      failures: [],
    });
    await page.close();
  });
});

describe("a live session ending itself", () => {
  it("a 3 s stall between ticks ends it without routing or mixing in that tick", async () => {
    const page = await openSessionPage(browser);
    expect(await live(page)).toBeNull();
    const result = await page.evaluate(async () => {
      const T = (window as any).T;
      const { voices, posts } = T.probes.sam;
      let meterReads = 0;
      for (const { meter } of voices) {
        const read = meter.getFloatTimeDomainData.bind(meter);
        meter.getFloatTimeDomainData = (buf: Float32Array) => (meterReads++, read(buf));
      }
      const before = posts.length;
      const now = Date.now;
      Date.now = () => now() + 3000;
      // Until the next tick has seen the clock jump.
      const deadline = performance.now() + 30000;
      while (!T.probes.sam.failures.length && performance.now() < deadline) await new Promise((r) => setTimeout(r, 10));
      Date.now = now;
      return { after: posts.slice(before), meterReads };
    });
    // Only the closing post of -1 reaches the gate; no feed is read.
    expect(result).toEqual({ after: [-1], meterReads: 0 });
    expect(await ending(page)).toMatchObject({
      failures: ["Session paused. Rejoin to resume."],
      context: "closed",
      feeds: 0,
      mic: ["ended"],
      seatsInRooms: 0,
    });
    await page.close();
  });

  it.each<[string, string, string]>([
    ["the gate's expiry", "probe.starved = true", "Talk key timed out. Release and rejoin."],
    [
      "the microphone ending",
      "probe.microphone.getAudioTracks()[0].dispatchEvent(new Event('ended'))",
      "Microphone disconnected",
    ],
    [
      "a room reconnecting",
      "T.double.raise('s-radio', 'seat0', 'reconnecting')",
      "Connection interrupted. Rejoin to enable the mic.",
    ],
    ["a room disconnecting", "T.double.raise('s-all', 'seat0', 'disconnected')", "Room disconnected"],
    [
      "the seat joining elsewhere",
      "T.double.raise('s-radio', 'seat0', 'disconnected', 'replaced')",
      "Another console joined as Sam. This one has left.",
    ],
    [
      "the server shutting down",
      "T.double.raise('s-all', 'seat0', 'disconnected', 'shutdown')",
      "The room server shut down. Rejoin when it is back.",
    ],
    [
      "the server closing the room",
      "T.double.raise('s-a', 'seat0', 'disconnected', 'closed')",
      "The room was closed on the server. Rejoin to open it again.",
    ],
    [
      "the server removing the seat",
      "T.double.raise('s-a', 'seat0', 'disconnected', 'removed')",
      "This seat was removed from the room.",
    ],
  ])("%s ends it with its message, once", async (_, cause, message) => {
    const page = await openSessionPage(browser);
    expect(await live(page)).toBeNull();
    await page.evaluate((cause) => {
      const T = (window as any).T;
      // A starved gate's lease on the radio route runs out.
      new Function("T", "probe", cause)(T, T.probes.sam);
    }, cause);
    await page.waitForFunction(() => (window as any).T.probes.sam.failures.length > 0, null, { timeout: 30000 });
    const updates = (await ending(page)).updates;
    // Later events of the closed session report nothing: the gate's reports, the microphone
    // ending, a rename in a room it was in.
    // The handlers run as the events are dispatched; the wait after them outlasts a session tick,
    // and timers run in the order they are due, so a tick still running would come before it.
    await page.evaluate(async () => {
      const T = (window as any).T;
      const { gate, microphone } = T.probes.sam;
      for (const data of [2, "expired"]) gate.port.dispatchEvent(new MessageEvent("message", { data }));
      microphone.getAudioTracks()[0].dispatchEvent(new Event("ended"));
      T.double.rename("s-radio", "seat1", "Late");
      await new Promise((r) => setTimeout(r, 250));
    });
    expect(await ending(page)).toEqual({
      failures: [message],
      updates,
      context: "closed",
      feeds: 0,
      mic: ["ended"],
      seatsInRooms: 0,
    });
    await page.close();
  });

  it("close() ends it quietly, releases everything and may be repeated", async () => {
    const page = await openSessionPage(browser);
    expect(await live(page)).toBeNull();
    const result = await page.evaluate(async () => {
      const T = (window as any).T;
      const { session, posts, states } = T.probes.sam;
      const updates = states.length;
      session.close();
      session.close();
      const closing = posts.slice(-1);
      // Outlasts a session tick, and timers run in the order they are due: a tick left running
      // would come before this, however late the machine runs them.
      await new Promise((r) => setTimeout(r, 250));
      return {
        closing,
        quiet: states.length === updates,
        rejoin: await session.connect().catch((error: Error) => error.message),
      };
    });
    expect(result).toEqual({ closing: [-1], quiet: true, rejoin: "Disconnected" });
    expect(await ending(page)).toMatchObject({ failures: [], context: "closed", feeds: 0, mic: ["ended"], seatsInRooms: 0 });
    await page.close();
  });
});
