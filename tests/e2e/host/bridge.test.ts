import { execFile } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createServer, type Server } from "node:http";
import { promisify } from "node:util";
import { once } from "node:events";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startHost, waitFor, HOST_ORIGIN, type Host } from "../../support/node/host-process";

const run = promisify(execFile);

// The document as the host serves it, and the invoke bridge as the document sees it.
let host: Host;
// The user's browser, as the desktop opens it: it notes each address it is given.
const browser = mkdtempSync(join(tmpdir(), "talvane-browser-"));
const opened = () =>
  existsSync(join(browser, "opened")) ? readFileSync(join(browser, "opened"), "utf8").split("\n").filter(Boolean) : [];
beforeAll(async () => {
  writeFileSync(join(browser, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${browser}/opened'\n`, { mode: 0o755 });
  // A fake capture device, so the microphone answer is the permission's and not "no device".
  host = await startHost({
    env: { QTWEBENGINE_CHROMIUM_FLAGS: "--use-fake-device-for-media-stream", PATH: `${browser}:${process.env.PATH}` },
  });
});
afterAll(async () => {
  await host?.stop();
  rmSync(browser, { recursive: true, force: true });
});

// Collects the page's uncaught exceptions until the returned function is called.
function watchExceptions(into: string[]): () => void {
  let watching = true;
  const next = (): void => {
    void host.page.nextEvent<any>("Runtime.exceptionThrown").then((event) => {
      if (!watching) return;
      into.push(event.exceptionDetails?.exception?.description ?? event.exceptionDetails?.text);
      next();
    });
  };
  next();
  return () => (watching = false);
}

// The call's answer as {value} or {error}, so rejections can be compared as values.
function call(name: string, args?: unknown): Promise<{ value?: unknown; error?: unknown }> {
  const argText = args === undefined ? "" : `, ${JSON.stringify(args)}`;
  return host.evaluate(
    `window.__TALVANE__.invoke(${JSON.stringify(name)}${argText}).then((value) => ({ value }), (error) => ({ error }))`,
  );
}

describe("the embedded document", () => {
  it("runs in a secure context of the host's own origin with capture and worklets", async () => {
    const facts = await host.evaluate(`(async () => {
      const context = new AudioContext();
      const source = "registerProcessor('probe', class extends AudioWorkletProcessor { process() { return true; } });";
      const url = URL.createObjectURL(new Blob([source], { type: "application/javascript" }));
      let worklet = "loaded";
      try { await context.audioWorklet.addModule(url); } catch (e) { worklet = String(e); }
      await context.close();
      return {
        origin: location.origin,
        secure: isSecureContext,
        getUserMedia: typeof navigator.mediaDevices?.getUserMedia,
        peer: typeof RTCPeerConnection,
        worklet,
      };
    })()`);
    expect(facts).toEqual({ origin: HOST_ORIGIN, secure: true, getUserMedia: "function", peer: "function", worklet: "loaded" });
  });

  it("answers every path with the same document, as HTML and without a content security policy", async () => {
    await host.page.send("Network.enable");
    const served = new Map<string, { status: number; type: string; csp: string | undefined; body: string }>();
    for (const path of ["/index.html", "/", "/missing.js", "/deep/a/b/c.png?x=1"]) {
      const url = `${HOST_ORIGIN}${path}`;
      // The body is there once that request, not any other, has finished loading.
      let request: string | undefined;
      const response = host.page.nextEvent("Network.responseReceived", (p: any) => {
        if (p.response.url === url) request = p.requestId;
        return p.response.url === url;
      });
      const loaded = host.page.nextEvent("Network.loadingFinished", (p: any) => p.requestId === request);
      await host.page.send("Page.navigate", { url });
      const { requestId, response: r } = await response;
      await loaded;
      const headers = Object.fromEntries(
        Object.entries(r.headers as Record<string, string>).map(([k, v]) => [k.toLowerCase(), v]),
      );
      const { body } = await host.page.send("Network.getResponseBody", { requestId });
      served.set(path, { status: r.status, type: r.mimeType, csp: headers["content-security-policy"], body });
    }
    await host.page.send("Network.disable");
    const document = served.get("/index.html")!;
    expect(document.body).toMatch(/^<!doctype html>/i);
    for (const [path, page] of served) {
      expect({ path, ...page, body: page.body === document.body }).toEqual({
        path,
        status: 200,
        type: "text/html",
        csp: undefined,
        body: true,
      });
    }
  });
});

describe("the invoke bridge", () => {
  it("answers the document's commands", async () => {
    expect(await call("local_lab")).toEqual({ value: false });
    expect(await call("local_lab", { anything: [1, 2], mouse: true })).toEqual({ value: false });
    expect(await call("diagnostic", { message: "start" })).toEqual({ value: false });
    expect(await call("diagnostic", { message: "" })).toEqual({ value: false });
    const signed = await call("invites", { key: "APIdevkey01", secret: "s".repeat(40) });
    expect(signed.value).toHaveLength(8);
    expect((signed.value as unknown[]).every((entry) => typeof entry === "string")).toBe(true);
    expect(await call("invites", { key: "APIdevkey01", secret: "short" })).toEqual({
      error: "The API secret is too short: it must be at least 32 characters long.",
    });
  });

  it("rejects with the bare failure text", async () => {
    const cases: [string, unknown, string][] = [
      ["Local_lab", {}, "Command Local_lab not found"],
      ["local-lab", {}, "Command local-lab not found"],
      ["invite", {}, "Command invite not found"],
      ["diagnostic", {}, "invalid args `message` for command `diagnostic`: command diagnostic missing required key message"],
      [
        "diagnostic",
        { message: 5 },
        "invalid args `message` for command `diagnostic`: invalid type: integer `5`, expected a string",
      ],
      ["invites", {}, "invalid args `key` for command `invites`: command invites missing required key key"],
    ];
    for (const [name, args, text] of cases) expect(await call(name, args), name).toEqual({ error: text });
  });

  it("refuses a huge argument quoting no more than its start, and answers the next call", async () => {
    const refusal = (name: string, args: string) =>
      host.evaluate(
        `window.__TALVANE__.invoke(${JSON.stringify(name)}, ${args}).then((value) => ({ value }), (error) => ({ error }))`,
      );
    const cases: [string, string, string][] = [
      [
        "invites",
        `{ key: "k".repeat(100 * 1024 * 1024), secret: "s".repeat(40) }`,
        "invalid args for command `invites`: the arguments are longer than 1048576 characters",
      ],
      [
        "diagnostic",
        `{ message: "m".repeat(100 * 1024) }`,
        "invalid args `message` for command `diagnostic`: invalid length: string " +
          `"${"m".repeat(32)}\u2026" of 102400 bytes, expected a string of at most 65536 bytes`,
      ],
      [
        "bindings",
        `{ keys: "F".repeat(100 * 1024), mouse: false }`,
        "invalid args `keys` for command `bindings`: invalid type: string " +
          `"${"F".repeat(32)}\u2026", expected a sequence of strings`,
      ],
    ];
    for (const [name, args, error] of cases) expect(await refusal(name, args), args).toEqual({ error });
    expect(await call("local_lab")).toEqual({ value: false });
  });

  it("refuses a 100 MiB argument in the document, sending the host nothing of it, and answers the next call", async () => {
    // The web channel's traffic tells which calls went to the host.
    const outcome = await host.evaluate(`(async () => {
      const transport = qt.webChannelTransport;
      const send = transport.send;
      const invoked = [];
      transport.send = (text) => {
        const message = JSON.parse(text);
        if (message.type === 6) invoked.push(message.args[0]);
        send.call(transport, text);
      };
      try {
        const settled = (call) => call.then((value) => ({ value }), (error) => ({ error }));
        const huge = await settled(__TALVANE__.invoke("bindings", { keys: "F".repeat(100 * 1024 * 1024), mouse: false }));
        const next = await settled(__TALVANE__.invoke("local_lab"));
        return { huge, next, invoked };
      } finally {
        transport.send = send;
      }
    })()`);
    expect(outcome).toEqual({
      huge: { error: "invalid args for command `bindings`: the arguments are longer than 1048576 characters" },
      next: { value: false },
      invoked: ["local_lab"],
    });
  });

  it("hands host events to every listener of that name until it unlistens", async () => {
    await host.evaluate(`(async () => {
      const bridge = window.__TALVANE__;
      window.__heard = { first: [], second: [], other: [] };
      window.__off = await bridge.listen("talk-key", (e) => __heard.first.push(e.payload));
      await bridge.listen("talk-key", (e) => __heard.second.push(e.payload));
      await bridge.listen("talk-mouse", (e) => __heard.other.push(e.payload));
      return bridge.invoke("bindings", { keys: ["F6", "F7"], mouse: false });
    })()`);
    await run("xdotool", ["key", "F6"], { env: host.xserver.env });
    await waitFor(() => host.evaluate<boolean>("__heard.second.length === 2"), "both talk-key reports");
    await host.evaluate("__off(), true");
    await run("xdotool", ["key", "F7"], { env: host.xserver.env });
    await waitFor(() => host.evaluate<boolean>("__heard.second.length === 4"), "the second key's reports");
    expect(await host.evaluate("__heard")).toEqual({
      first: [
        [1, true],
        [1, false],
      ],
      second: [
        [1, true],
        [1, false],
        [2, true],
        [2, false],
      ],
      other: [],
    });
    expect(await call("bindings", { keys: [], mouse: false })).toEqual({ value: null });
  });

  it("grants the document the microphone", async () => {
    const answer = `navigator.mediaDevices.getUserMedia({ audio: true }).then((s) => (s.getTracks().forEach((t) => t.stop()), "granted"), (e) => e.name)`;
    expect(await host.evaluate(answer)).toBe("granted");
  });
});

describe("answers", () => {
  it("reach only the document that asked: a reload under a stream of calls leaves none for the next one", async () => {
    const thrown: string[] = [];
    const unwatch = watchExceptions(thrown);
    await host.page.send("Runtime.enable");
    try {
      // Calls that the host refuses, many per millisecond, until the document is replaced; the
      // reload comes once the host is answering them. The channel's traffic tells how many calls
      // were with the host at once: a stream without end must not pile up there, or the window
      // (its reload too) waits behind it.
      await host.evaluate(`(() => {
        const transport = qt.webChannelTransport;
        const send = transport.send.bind(transport);
        const receive = transport.onmessage;
        Object.assign(window, { __refused: 0, __withHost: 0, __mostWithHost: 0 });
        transport.send = (text) => {
          if (JSON.parse(text).type === 6) __mostWithHost = Math.max(__mostWithHost, ++__withHost);
          send(text);
        };
        transport.onmessage = (event) => {
          if (JSON.parse(event.data).type === 10) __withHost--;
          receive(event);
        };
        setInterval(() => {
          for (let i = 0; i < 200; i++)
            __TALVANE__.invoke("invites", { key: "APIdevkey01", secret: "short" }).catch(() => __refused++);
        }, 1);
        return true;
      })()`);
      await waitFor(() => host.evaluate<boolean>("__refused > 1000"), "answers to the stream");
      expect(await host.evaluate<number>("__mostWithHost")).toBeLessThanOrEqual(64);
      await host.page.send("Page.reload");
      await waitFor(
        () => host.evaluate<boolean>(`document.readyState === "complete" && typeof window.__TALVANE__ === "object"`),
        "the reloaded document",
      );
      // Answers to the old document still on their way at the reload reach this one, numbered as
      // its own calls are; they are handed in here while this document's calls wait for theirs.
      const { answers, stale } = await host.evaluate<{ answers: unknown[]; stale: string[] }>(`(async () => {
        const calls = Promise.all(Array.from({ length: 300 }, () => __TALVANE__.invoke("local_lab").then((value) => value, (error) => ({ error }))));
        await new Promise((resolve) => setTimeout(resolve));
        const stale = [];
        for (let length = 1; length <= 40; length++)
          for (let id = 0; id < 40; id++) {
            const data = JSON.stringify({ type: 10, id: "z".repeat(length - 1) + ":" + id, data: JSON.stringify({ ok: true, value: "stale" }) });
            try { qt.webChannelTransport.onmessage({ data }); } catch (error) { stale.push(String(error)); }
          }
        return { answers: await calls, stale };
      })()`);
      // The host answers in order on one channel: whatever reached this document for the old one
      // came before these answers, and an exception it raised was reported before this result.
      expect(answers.filter((answer) => answer !== false)).toEqual([]);
      expect(stale).toEqual([]);
      expect(thrown).toEqual([]);
    } finally {
      unwatch();
      await host.page.send("Runtime.disable");
    }
  });
});

describe("a page of another origin", () => {
  let server: Server;
  let origin: string;
  const requests: string[] = [];
  beforeAll(async () => {
    server = createServer((request, response) => {
      requests.push(request.url ?? "");
      response.end("<!doctype html><title>elsewhere</title><p>elsewhere</p>");
    });
    server.listen(0, "127.0.0.1");
    await once(server, "listening");
    origin = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
  });
  afterAll(() => {
    server.close();
  });

  // The same document, still running: it was not replaced by anything.
  const stillHome = () =>
    host.evaluate<boolean>(
      `location.origin === ${JSON.stringify(HOST_ORIGIN)} && window.__home === true && typeof window.__TALVANE__ === "object"`,
    );

  it("is never shown in the window: a web address goes to the user's browser instead", async () => {
    await host.evaluate("window.__home = true");
    for (const [how, address] of [
      ["location", `${origin}/by-location`],
      ["link", `${origin}/by-link`],
    ]) {
      const open =
        how === "location"
          ? `location.href = ${JSON.stringify(address)}`
          : `Object.assign(document.body.appendChild(document.createElement("a")), { href: ${JSON.stringify(address)} }).click()`;
      await host.evaluate(`${open}; true`);
      await waitFor(async () => opened().includes(address), `${address} in the user's browser`);
    }
    // Page.navigate answers once the navigation was let through or refused; a script's
    // navigation is over when the frame clears it.
    await host.page.send("Page.navigate", { url: `${origin}/by-devtools` });
    await host.page.send("Page.enable");
    const cleared = host.page.nextEvent("Page.frameClearedScheduledNavigation");
    await host.evaluate(`location.href = "data:text/html,<p>data</p>"; true`);
    await cleared;
    await host.page.send("Page.disable");
    expect(await stillHome()).toBe(true);
    // about:blank comes without a navigation request: the window goes back to the document.
    await host.evaluate(`location.href = "about:blank"; true`);
    await waitFor(
      () =>
        host.evaluate<boolean>(`location.href.startsWith(${JSON.stringify(HOST_ORIGIN)}) && document.readyState === "complete"`),
      "the document again",
    );
    await host.evaluate("window.__home = true");
    expect(requests).toEqual([]);
    expect(opened()).toEqual([`${origin}/by-location`, `${origin}/by-link`, `${origin}/by-devtools`]);
  });

  it("is not loaded into a frame of the document either", async () => {
    // A frame's load is over when it stops loading; what it asked the server for came before.
    await host.page.send("Page.enable");
    const { frameTree } = await host.page.send("Page.getFrameTree");
    const stopped = host.page.nextEvent("Page.frameStoppedLoading", (p: { frameId: string }) => p.frameId !== frameTree.frame.id);
    await host.evaluate(
      `document.body.append(Object.assign(document.createElement("iframe"), { src: ${JSON.stringify(`${origin}/framed`)} })), true`,
    );
    await stopped;
    await host.page.send("Page.disable");
    expect(requests).toEqual([]);
    expect(await stillHome()).toBe(true);
  });

  it("never gets the web channel's transport", async () => {
    // Whatever page the window ends up showing, and a sandboxed frame of an opaque origin.
    // Answered once the navigation was let through or refused.
    await host.page.send("Page.navigate", { url: `${origin}/transport` });
    const shown = await host.evaluate(`({ origin: location.origin, transport: typeof window.qt?.webChannelTransport })`);
    expect(shown).toEqual({ origin: HOST_ORIGIN, transport: "object" });
    const framed = await host.evaluate(`new Promise((resolve) => {
      const frame = document.createElement("iframe");
      frame.sandbox = "allow-scripts";
      frame.srcdoc = "<script>parent.postMessage(typeof qt === 'undefined' ? 'none' : typeof qt.webChannelTransport, '*')</script>";
      addEventListener("message", (event) => resolve(event.data), { once: true });
      document.body.append(frame);
    })`);
    expect(framed).toBe("none");
  });
});
