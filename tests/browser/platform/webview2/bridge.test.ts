// The Windows host's bridge script (the shared core on the WebView2 transport) in Debian's
// Chromium, on a stand-in for WebView2's window.chrome.webview: web messages out, web messages in.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { bridgeScript } from "../../../support/node/bridge-script";
import { distHtml, launchChromium, openDocument } from "../../../support/node/chromium";

const OWN = "https://talvane.example";
const bridge = bridgeScript("webview2", OWN, { desktop: "windows" });

// What WebView2 gives a page: postMessage towards the host, "message" events from it. The host's
// side is played by the test through __deliver, or answered at once when `answers` is given.
function webviewStandin(answers: Record<string, unknown> | null) {
  const listeners: ((event: { data: unknown }) => void)[] = [];
  const posted: { id: number; name: string; args: unknown }[] = [];
  const deliver = (data: unknown) => listeners.forEach((listener) => listener({ data }));
  Object.assign(window, {
    __posted: posted,
    __deliver: deliver,
    chrome: {
      webview: {
        postMessage(message: { id: number; name: string; args: unknown }) {
          posted.push(message);
          if (answers && message.name in answers) {
            setTimeout(() => deliver({ id: message.id, ok: true, value: answers[message.name] }));
          }
        },
        addEventListener(type: string, listener: (event: { data: unknown }) => void) {
          if (type === "message") listeners.push(listener);
        },
      },
    },
  });
}

let browser: Browser;
let context: BrowserContext;
let page: Page;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

async function open(origin: string, answers: Record<string, unknown> | null, html = "<!doctype html><title>t</title>") {
  context = await browser.newContext();
  page = await context.newPage();
  await page.addInitScript(webviewStandin, answers);
  await page.addInitScript(bridge);
  await openDocument(page, origin, "/index.html", html);
}

describe("the bridge in the host's own origin", () => {
  beforeEach(async () => {
    await context?.close();
    await open(OWN, null);
  });

  it("is a frozen, fixed window.__TALVANE__ carrying the host's facts", async () => {
    expect(
      await page.evaluate(() => {
        const talvane = (window as unknown as { __TALVANE__: { facts: object } }).__TALVANE__;
        const descriptor = Object.getOwnPropertyDescriptor(window, "__TALVANE__")!;
        const keys = Object.keys(talvane).sort();
        return [Object.isFrozen(talvane), Object.isFrozen(talvane.facts), descriptor.writable, descriptor.configurable, keys];
      }),
    ).toEqual([true, true, false, false, ["facts", "invoke", "listen"]]);
    expect(await page.evaluate(() => (window as unknown as { __TALVANE__: { facts: object } }).__TALVANE__.facts)).toEqual({
      desktop: "windows",
    });
  });

  it("posts each call with its own id and settles it with the host's answer, a failure as the bare text", async () => {
    const outcome = await page.evaluate(async () => {
      const w = window as unknown as {
        __TALVANE__: { invoke(name: string, args?: unknown): Promise<unknown> };
        __posted: unknown[];
        __deliver(data: unknown): void;
      };
      const first = w.__TALVANE__.invoke("local_lab");
      const second = w.__TALVANE__.invoke("invite", { key: "k" }).catch((error: unknown) => ({ rejected: error }));
      const posted = structuredClone(w.__posted);
      w.__deliver({ id: 2, ok: false, error: "Command invite not found" });
      w.__deliver({ id: 99, ok: true, value: "nobody asked" });
      w.__deliver({ id: 1, ok: true, value: false });
      return { posted, first: await first, second: await second };
    });
    expect(outcome).toEqual({
      posted: [
        { id: 1, name: "local_lab", args: {} },
        { id: 2, name: "invite", args: { key: "k" } },
      ],
      first: false,
      second: { rejected: "Command invite not found" },
    });
  });

  it("has at most 16 calls with the host at a time and posts the rest in order as answers come", async () => {
    const outcome = await page.evaluate(async () => {
      const w = window as unknown as {
        __TALVANE__: { invoke(name: string, args?: unknown): Promise<unknown> };
        __posted: { id: number; args: { message: string } }[];
        __deliver(data: unknown): void;
      };
      const calls = Array.from({ length: 40 }, (_, i) => w.__TALVANE__.invoke("diagnostic", { message: String(i) }));
      const ids = () => w.__posted.map((message) => message.id);
      const first = ids();
      const answered = new Set<number>();
      let mostWithHost = 0;
      const answer = (id: number) => {
        const message = w.__posted.find((posted) => posted.id === id)!;
        answered.add(id);
        w.__deliver({ id, ok: true, value: message.args.message });
        mostWithHost = Math.max(mostWithHost, w.__posted.length - answered.size);
      };
      for (const id of [5, 1, 16]) answer(id);
      const afterThree = ids();
      for (let i = 0; i < w.__posted.length; i++) if (!answered.has(w.__posted[i].id)) answer(w.__posted[i].id);
      return {
        first,
        afterThree,
        messages: w.__posted.map((message) => message.args.message),
        mostWithHost,
        values: await Promise.all(calls),
      };
    });
    const upTo = (n: number) => Array.from({ length: n }, (_, i) => i + 1);
    expect(outcome).toEqual({
      first: upTo(16),
      afterThree: upTo(19),
      messages: upTo(40).map((n) => String(n - 1)),
      mostWithHost: 16,
      values: upTo(40).map((n) => String(n - 1)),
    });
  });

  it("refuses arguments longer than the host takes without posting them, in the host's words, and posts the next call", async () => {
    const refused = (name: string) => `invalid args for command \`${name}\`: the arguments are longer than 1048576 characters`;
    const outcome = await page.evaluate(async () => {
      const w = window as unknown as {
        __TALVANE__: { invoke(name: string, args?: unknown): Promise<unknown> };
        __posted: { id: number; name: string; args: unknown }[];
        __deliver(data: unknown): void;
      };
      const settled = (call: Promise<unknown>) =>
        call.then(
          (value) => ({ value }),
          (error: unknown) => ({ error }),
        );
      // Whatever reaches the stand-in is answered as the host would, so nothing waits for an answer.
      const calls = [
        ["invites", { key: "k".repeat(100 * 1024 * 1024), secret: "s".repeat(40) }],
        ["bindings", { keys: ["F".repeat(1048576)], mouse: false }],
        ["diagnostic", { message: "m".repeat(1048576 - 13) }],
        ["diagnostic", { message: "m".repeat(1048576 - 14) }],
        ["\u20ac".repeat(11), { message: "m".repeat(1048576) }],
        ["local_lab", undefined],
      ].map(([name, args]) => settled(w.__TALVANE__.invoke(name as string, args)));
      const posted = w.__posted.map((message) => [message.name, JSON.stringify(message.args).length]);
      for (const message of w.__posted) w.__deliver({ id: message.id, ok: true, value: `${message.name} reached the host` });
      return { posted, answers: await Promise.all(calls) };
    });
    expect(outcome).toEqual({
      posted: [
        ["diagnostic", 1048576],
        ["local_lab", 2],
      ],
      answers: [
        { error: refused("invites") },
        { error: refused("bindings") },
        { error: refused("diagnostic") },
        { value: "diagnostic reached the host" },
        { error: refused("\u20ac".repeat(10) + "\u2026") },
        { value: "local_lab reached the host" },
      ],
    });
  });

  it("hands host events to the listeners of that event until they unlisten", async () => {
    const heard = await page.evaluate(async () => {
      const w = window as unknown as {
        __TALVANE__: { listen(event: string, handler: (e: unknown) => void): Promise<() => void> };
        __deliver(data: unknown): void;
      };
      const heard: unknown[] = [];
      const unlisten = await w.__TALVANE__.listen("talk-key", (e) => heard.push(e));
      await w.__TALVANE__.listen("talk-mouse", (e) => heard.push(e));
      w.__deliver({ event: "talk-key", payload: [1, true] });
      w.__deliver({ event: "talk-mouse", payload: 3 });
      unlisten();
      w.__deliver({ event: "talk-key", payload: [1, false] });
      return heard;
    });
    expect(heard).toEqual([
      { event: "talk-key", id: 1, payload: [1, true] },
      { event: "talk-mouse", id: 2, payload: 3 },
    ]);
  });

  it("is not defined in a frame, even one of the same origin", async () => {
    const inFrame = await page.evaluate(async () => {
      const frame = document.createElement("iframe");
      frame.src = "/frame.html";
      document.body.append(frame);
      await new Promise((resolve) => frame.addEventListener("load", resolve));
      return typeof (frame.contentWindow as unknown as { __TALVANE__?: unknown }).__TALVANE__;
    });
    expect(inFrame).toBe("undefined");
  });
});

describe("the bridge elsewhere", () => {
  it("is not defined in a page of any other origin", async () => {
    await context?.close();
    for (const origin of ["https://evil.example", "http://talvane.example", "https://talvane.example.org"]) {
      await open(origin, null);
      expect(await page.evaluate(() => typeof (window as { __TALVANE__?: unknown }).__TALVANE__), origin).toBe("undefined");
      await context.close();
    }
  });
});

describe("the built document on the bridge", () => {
  it("takes the host for a desktop host and asks it what the desktop console asks", async () => {
    await context?.close();
    await open(OWN, { local_lab: false, diagnostic: false, bindings: null }, distHtml());
    const names = await page.evaluate(async () => {
      const w = window as unknown as { __posted: { name: string; args: unknown }[] };
      for (let i = 0; i < 100 && !w.__posted.some((m) => m.name === "diagnostic"); i++) {
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      return w.__posted.map((m) => [m.name, m.args]);
    });
    expect(names).toEqual(
      expect.arrayContaining([
        ["local_lab", {}],
        ["diagnostic", { message: "start" }],
      ]),
    );
    await context.close();
  });
});
