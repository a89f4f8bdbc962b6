import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { networkInterfaces } from "node:os";
import { connect } from "node:net";
import { brotliDecompressSync } from "node:zlib";
import { TokenVerifier } from "livekit-server-sdk";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { seatNames } from "../../../../ui/rules/seats";
import { distHtml, launchChromium, servePage } from "../../../support/node/chromium";
import { startLab, type RunningLab } from "../../../support/node/seat-service-process";

const KEY = "labtestkey";
const SECRET = "lab-test-secret-that-is-long-enough";
const LAB_PORT = 17883;

let lab: RunningLab;

beforeAll(async () => {
  // The browser client's mode depends on this exact origin, so the real port is used.
  lab = await startLab({ port: LAB_PORT, env: { TALVANE_LAB_KEY: KEY, TALVANE_LAB_SECRET: SECRET } });
});
afterAll(async () => lab?.stop());

// Local addresses (kernel hex) of the TCP sockets listening on the port, IPv4 and IPv6.
function listeningAddresses(port: number): string[] {
  const hexPort = port.toString(16).toUpperCase().padStart(4, "0");
  return ["/proc/net/tcp", "/proc/net/tcp6"].flatMap((table) =>
    readFileSync(table, "utf8")
      .split("\n")
      .slice(1)
      .map((line) => line.trim().split(/\s+/))
      .filter(([, local, , state]) => state === "0A" && local?.endsWith(`:${hexPort}`))
      .map(([, local]) => local.split(":")[0]),
  );
}

// Compared by digest so that a mismatch does not print a megabyte of document.
const digest = (text: string | Buffer) => createHash("sha256").update(text).digest("hex");

const seat = (n: string, headers: Record<string, string> = { "X-Talvane": "talvane" }) =>
  fetch(`${lab.origin}/seat/${n}`, { method: "POST", headers });

describe("the seat service over HTTP", () => {
  it("serves the built document unchanged at every path, compressed or not", async () => {
    const built = digest(distHtml());
    for (const path of ["/", "/index.html", "/no/such/file.js", "/seat/0"]) {
      const plain = await fetch(lab.origin + path, { headers: { "Accept-Encoding": "identity" } });
      expect(plain.headers.get("content-type")).toBe("text/html; charset=utf-8");
      expect(digest(await plain.text())).toBe(built);
    }
    const raw = await new Promise<Buffer>((done, fail) => {
      const socket = connect(LAB_PORT, "127.0.0.1", () =>
        socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1:17883\r\nAccept-Encoding: br\r\nConnection: close\r\n\r\n"),
      );
      const chunks: Buffer[] = [];
      socket.on("data", (c) => chunks.push(c));
      socket.on("end", () => done(Buffer.concat(chunks)));
      socket.on("error", fail);
    });
    const split = raw.indexOf("\r\n\r\n");
    expect(raw.subarray(0, split).toString()).toMatch(/Content-Encoding: br/i);
    expect(digest(brotliDecompressSync(raw.subarray(split + 4)))).toBe(built);
  });

  it("hands every seat passes that a LiveKit verifier accepts", async () => {
    const verifier = new TokenVerifier(KEY, SECRET);
    for (let n = 0; n < 8; n++) {
      const response = await seat(String(n));
      expect(response.status).toBe(200);
      expect(response.headers.get("access-control-allow-origin")).toBeNull();
      const passes = (await response.json()) as (string | null)[];
      expect(passes).toHaveLength(3);
      const rooms = [n === 0 || (n >= 2 && n <= 4) ? "a" : "b", "radio", "all"];
      for (let slot = 0; slot < 3; slot++) {
        if (slot === 1 && n >= 2) {
          expect(passes[1]).toBeNull();
          continue;
        }
        const claims = await verifier.verify(passes[slot]!);
        expect(claims.sub).toBe(seatNames[n]);
        expect(claims.video?.room).toBe(rooms[slot]);
        expect(claims.video?.roomJoin).toBe(true);
        expect(claims.video?.canPublish).toBe(slot === 0 || n < 2);
      }
    }
  });

  it("refuses requests without the marker, unknown seats and other methods", async () => {
    expect((await seat("0", {})).status).toBe(403);
    expect((await seat("0", { "X-Talvane": "nope" })).status).toBe(403);
    expect((await seat("8")).status).toBe(404);
    const preflight = await fetch(`${lab.origin}/seat/0`, {
      method: "OPTIONS",
      headers: {
        Origin: "http://evil.test",
        "Access-Control-Request-Method": "POST",
        "Access-Control-Request-Headers": "x-talvane",
      },
    });
    expect(preflight.status).toBe(405);
    expect(preflight.headers.get("access-control-allow-origin")).toBeNull();
    expect((await fetch(`${lab.origin}/seat/0`, { method: "PUT" })).status).toBe(405);
  });

  it("logs method, path and status but never a pass or the secret", async () => {
    const passes = (await (await seat("1")).json()) as string[];
    // The line is written once the answer is; a pass logged with it would come before it.
    await expect.poll(() => lab.log(), { timeout: 30000 }).toMatch(/^POST \/seat\/1 200$/m);
    expect(lab.log()).not.toContain(SECRET);
    for (const pass of passes) expect(lab.log()).not.toContain(pass);
  });

  it("listens on loopback only", async () => {
    // The listening socket's own address, which holds also on a machine with no outside address.
    expect(listeningAddresses(LAB_PORT)).toEqual(["0100007F"]);
    const outside = Object.values(networkInterfaces())
      .flat()
      .filter((a) => a && a.family === "IPv4" && !a.internal)
      .map((a) => a!.address);
    for (const address of outside) {
      const reached = await new Promise<boolean>((done) => {
        const socket = connect(LAB_PORT, address);
        socket.once("connect", () => (socket.destroy(), done(true)));
        socket.once("error", () => done(false));
      });
      expect(reached, address).toBe(false);
    }
  });
});

describe("the seat service from a browser", () => {
  it("lets a page of another origin neither trigger nor read a pass", async () => {
    const browser = await launchChromium();
    try {
      const before = lab.log().length;
      const page = await browser.newPage();
      await page.route("http://elsewhere.test/**", (route) => route.fulfill({ contentType: "text/html", body: "<p>x</p>" }));
      await page.goto("http://elsewhere.test/");
      const outcome = await page.evaluate(async (url) => {
        const results: string[] = [];
        for (const init of [{ method: "POST", headers: { "X-Talvane": "talvane" } }, { method: "POST" }]) {
          try {
            const r = await fetch(url, init as RequestInit);
            results.push(`read ${r.status} ${await r.text()}`);
          } catch (e) {
            results.push(`refused ${(e as Error).name}`);
          }
        }
        return results;
      }, `${lab.origin}/seat/0`);
      expect(outcome).toEqual(["refused TypeError", "refused TypeError"]);
      expect(lab.log().slice(before)).not.toMatch(/^POST \/seat\/0 200$/m);
    } finally {
      await browser.close();
    }
  });

  it("lets no page of another origin frame the console", async () => {
    // A page from loopback too: Chromium keeps pages from elsewhere out of loopback frames anyway.
    const framer = await servePage(`<iframe src="${lab.origin}/"></iframe>`);
    const browser = await launchChromium();
    try {
      const page = await browser.newPage();
      await page.goto(`${framer.origin}/`, { waitUntil: "load" });
      const frame = page.frames().find((f) => f !== page.mainFrame())!;
      // The console's document has its root element before any script runs; a refused frame has none.
      expect(await frame.evaluate(() => document.getElementById("root") !== null)).toBe(false);
    } finally {
      await browser.close();
      await framer.close();
    }
  });

  it("opens the browser client at the lab origin", async () => {
    const browser = await launchChromium();
    try {
      const page = await browser.newPage();
      await page.goto(`${lab.origin}/`);
      await expect.poll(() => page.locator(".join").innerText(), { timeout: 30000 }).toContain("Browser");
      expect(await page.getByLabel("Player").locator("option").allInnerTexts()).toEqual(
        seatNames.map((name, i) => `${name} · Squad ${i === 0 || (i >= 2 && i <= 4) ? "A" : "B"}`),
      );
    } finally {
      await browser.close();
    }
  });
});
