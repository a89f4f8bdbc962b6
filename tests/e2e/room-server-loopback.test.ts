import { readFileSync, writeFileSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { ChildProcess } from "node:child_process";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { chromiumPath, launchChromium, MEDIA_FLAGS } from "../support/node/chromium.ts";
import { makeNetns, type Netns } from "../support/node/netns.ts";
import { bundle, pageScript, scriptPage } from "../support/node/pages.ts";
import { pass } from "../support/node/passes.ts";
import { toneWav } from "../support/node/room-server.ts";

// The lab is for this machine only: during a whole session (join, publish, hear, leave) the
// room server may send to loopback and to the namespace's own address, and to nothing else,
// not even a name server. strace records the destination of every connect and send.
type Lab = typeof import("../support/page/room-client.ts");
declare global {
  interface Window {
    Lab: Lab;
  }
}

let netns: Netns;
let server: ChildProcess;
let pageServer: ChildProcess;
let browser: Browser;
let tracePath: string;
let roomUrl: string;
let pageOrigin: string;

function firstLine(child: ChildProcess, pattern: RegExp): Promise<string> {
  let output = "";
  return new Promise((resolve, reject) => {
    child.stdout!.on("data", (chunk) => {
      output += chunk;
      const found = pattern.exec(output);
      if (found) resolve(found[1]);
    });
    child.stderr!.on("data", (chunk) => (output += chunk));
    child.once("exit", (code) => reject(new Error(`ended with ${code}: ${output}`)));
  });
}

// Ends a process started through `ip netns exec` together with everything it started.
function end(child: ChildProcess | undefined): Promise<void> {
  if (!child?.pid || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  const exited = new Promise<void>((resolve) => child.once("exit", () => resolve()));
  process.kill(-child.pid, "SIGKILL");
  return exited;
}

beforeAll(async () => {
  netns = makeNetns();
  const dir = mkdtempSync(join(tmpdir(), "loopback-"));
  tracePath = join(dir, "trace");
  server = netns.spawn(
    "strace",
    [
      "-f",
      "-qq",
      "-e",
      "trace=connect,sendto,sendmsg,sendmmsg",
      "-o",
      tracePath,
      process.execPath,
      "--import",
      "tsx",
      "lab/room-server/main.ts",
      "--port",
      "0",
    ],
    { detached: true, stdio: ["ignore", "pipe", "pipe"], env: { PATH: process.env.PATH } },
  );
  roomUrl = await firstLine(server, /listening address="([^"]+)"/);

  const page = join(dir, "room.html");
  writeFileSync(page, scriptPage(await bundle(pageScript("room-client.ts"), { globalName: "Lab" })));
  const serve = `const fs=require("fs");const s=require("http").createServer((q,r)=>r.writeHead(200,{"Content-Type":"text/html"}).end(fs.readFileSync(process.argv[1])));s.listen(0,"127.0.0.1",()=>console.log("port="+s.address().port))`;
  pageServer = netns.spawn(process.execPath, ["-e", serve, page], { detached: true, stdio: ["ignore", "pipe", "pipe"] });
  pageOrigin = `http://127.0.0.1:${await firstLine(pageServer, /port=(\d+)/)}`;

  browser = await launchChromium([...MEDIA_FLAGS, `--use-file-for-fake-audio-capture=${toneWav()}`], {
    executablePath: netns.wrapper(chromiumPath()),
  });
});

afterAll(async () => {
  await browser?.close();
  await end(pageServer);
  await end(server);
  netns?.close();
});

async function joined(identity: string): Promise<Page> {
  const page = await (await browser.newContext()).newPage();
  await page.goto(`${pageOrigin}/`);
  const token = await pass(identity, "squad");
  await page.evaluate(([u, t]) => window.Lab.join(u, t), [roomUrl, token]);
  return page;
}

// Destinations of every connect and send in the trace, as "address port".
function destinations(trace: string): string[] {
  const found = new Set<string>();
  for (const match of trace.matchAll(/sin6?_port=htons\((\d+)\).*?(?:inet_addr\("([^"]+)"\)|inet_pton\(AF_INET6, "([^"]+)")/g)) {
    found.add(`${match[2] ?? match[3]} ${match[1]}`);
  }
  return [...found];
}

describe("lab room server on a machine with no way out", () => {
  it("reaches nothing but loopback and its own address during a whole session", async () => {
    const sam = await joined("Sam");
    const alex = await joined("Alex");
    await sam.evaluate(() => window.Lab.publish());
    let heard = 0;
    for (let i = 0; i < 60 && heard < 0.05; i += 1) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      heard = Math.max(heard, (await alex.evaluate(() => window.Lab.peaks()))["Sam"] ?? 0);
    }
    expect(heard).toBeGreaterThan(0.05);
    await sam.close();
    await alex.close();
    // Long enough for any lookup started by the session to be tried.
    await new Promise((resolve) => setTimeout(resolve, 2000));
    await end(server);

    const seen = destinations(readFileSync(tracePath, "utf8"));
    expect(seen.length).toBeGreaterThan(0);
    const outside = seen.filter((d) => {
      const [address, port] = d.split(" ");
      const local =
        address.startsWith("127.") || address === "::1" || address === "::ffff:127.0.0.1" || address === netns.address;
      return !local || port === "53";
    });
    expect(outside).toEqual([]);
  });
});
