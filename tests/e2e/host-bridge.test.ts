import { execFile } from "node:child_process";
import { createServer, type Server } from "node:http";
import { promisify } from "node:util";
import { once } from "node:events";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startHost, waitFor, HOST_ORIGIN, type Host } from "../support/node/host-process";

const run = promisify(execFile);

// The document as the host serves it, and the invoke bridge as the document sees it.
let host: Host;
beforeAll(async () => {
  // A fake capture device, so the microphone answer is the permission's and not "no device".
  // Qt takes these flags instead of the host's own switches, so the sandbox flag comes along.
  const flags = ["--use-fake-device-for-media-stream", ...(process.getuid?.() === 0 ? ["--no-sandbox"] : [])];
  host = await startHost({ env: { QTWEBENGINE_CHROMIUM_FLAGS: flags.join(" ") } });
});
afterAll(async () => {
  await host?.stop();
});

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
      const response = host.page.nextEvent("Network.responseReceived", (p: any) => p.response.url === url);
      const loaded = host.page.nextEvent("Network.loadingFinished");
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
      error: "Check the project API key and secret.",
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

describe("a page of another origin", () => {
  let server: Server;
  let origin: string;
  beforeAll(async () => {
    server = createServer((_, response) => response.end("<!doctype html><title>elsewhere</title><p>elsewhere</p>"));
    server.listen(0, "127.0.0.1");
    await once(server, "listening");
    origin = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
    await host.page.send("Page.navigate", { url: `${origin}/` });
    await waitFor(
      () => host.evaluate<boolean>(`location.origin === ${JSON.stringify(origin)} && document.readyState === "complete"`),
      "the foreign page",
    );
  });
  afterAll(async () => {
    await host.page.send("Page.navigate", { url: `${HOST_ORIGIN}/index.html` });
    server.close();
  });

  it("is refused the microphone", async () => {
    expect(await host.evaluate(`navigator.mediaDevices.getUserMedia({ audio: true }).then(() => "granted", (e) => e.name)`)).toBe(
      "NotAllowedError",
    );
  });

  it("has no bridge", async () => {
    expect(await host.evaluate(`typeof window.__TALVANE__`)).toBe("undefined");
  });

  it("is refused by the host when it reaches the channel itself", async () => {
    // Speak the web channel's wire protocol directly: init (3), then invoke (6).
    const answer = await host.evaluate(`new Promise((resolve, reject) => {
      const transport = qt.webChannelTransport;
      transport.onmessage = (event) => {
        const message = JSON.parse(event.data);
        if (message.type !== 10) return;
        if (message.id === 0) {
          const methods = message.data.talvane.methods;
          const invoke = methods.find(([name]) => name === "invoke")[1];
          transport.send(JSON.stringify({ type: 6, object: "talvane", method: invoke, args: ["local_lab", "{}"], id: 1 }));
        } else if (message.id === 1) {
          resolve(JSON.parse(message.data));
        }
      };
      transport.send(JSON.stringify({ type: 3, id: 0 }));
      setTimeout(() => reject(new Error("no answer")), 10000);
    })`);
    expect(answer).toEqual({ ok: false, error: "Command local_lab not allowed by ACL" });
  });
});
