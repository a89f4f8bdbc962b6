// The lab room server, a page server and Chromium, all inside a private network namespace of
// the test's own, so that clients whose WebRTC stack leaves loopback out of ICE can join too,
// and so that everything the server sends can be watched.
import type { ChildProcess } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { bundle, pageScript, scriptPage } from "./pages.ts";
import { chromiumPath, launchChromium, MEDIA_FLAGS } from "./chromium.ts";
import { makeNetns, type Netns } from "./netns.ts";
import { pass } from "./passes.ts";
import { toneWav } from "./lab-browser.ts";

export interface NetnsLab {
  netns: Netns;
  roomUrl: string;
  browser: Browser;
  // A fresh page of the room client, joined to `room` as `identity`.
  page(identity: string, room: string, grant?: Parameters<typeof pass>[2]): Promise<Page>;
  // Everything the room server printed so far.
  output(): string;
  // Destinations of every connect and send of the room server, as "address port", and those
  // of them that are neither loopback nor the namespace's own address, or that are a name
  // server's port; only after stopServer, and only when started with `trace`.
  destinations(): string[];
  outside(): string[];
  stopServer(): Promise<void>;
  close(): Promise<void>;
}

function firstMatch(child: ChildProcess, pattern: RegExp, output: { text: string }): Promise<string> {
  return new Promise((resolve, reject) => {
    const look = () => {
      const found = pattern.exec(output.text);
      if (found) resolve(found[1]);
    };
    child.stdout!.on("data", (chunk) => ((output.text += chunk), look()));
    child.stderr!.on("data", (chunk) => (output.text += chunk));
    child.once("exit", (code) => reject(new Error(`ended with ${code}: ${output.text}`)));
  });
}

// Ends a process started through `ip netns exec` together with everything it started.
function end(child: ChildProcess | undefined): Promise<void> {
  if (!child?.pid || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  const exited = new Promise<void>((resolve) => child.once("exit", () => resolve()));
  process.kill(-child.pid, "SIGKILL");
  return exited;
}

function readDestinations(trace: string): string[] {
  const found = new Set<string>();
  for (const match of trace.matchAll(/sin6?_port=htons\((\d+)\).*?(?:inet_addr\("([^"]+)"\)|inet_pton\(AF_INET6, "([^"]+)")/g)) {
    found.add(`${match[2] ?? match[3]} ${match[1]}`);
  }
  return [...found];
}

// `trace` runs the server under strace, recording the destination of every connect and send;
// `main` is the server's start script, for comparing another version of it.
export async function startNetnsLab({ trace = false, port = 0, main = "lab/room-server/main.ts" } = {}): Promise<NetnsLab> {
  const netns = makeNetns();
  const dir = mkdtempSync(join(tmpdir(), "netns-lab-"));
  const tracePath = join(dir, "trace");
  const node = [process.execPath, "--import", "tsx", main, "--port", String(port)];
  const command = trace ? ["strace", "-f", "-qq", "-e", "trace=connect,sendto,sendmsg,sendmmsg", "-o", tracePath, ...node] : node;
  const serverOutput = { text: "" };
  const server = netns.spawn(command[0], command.slice(1), {
    detached: true,
    stdio: ["ignore", "pipe", "pipe"],
    env: { PATH: process.env.PATH },
  });
  const roomUrl = await firstMatch(server, /listening address="([^"]+)"/, serverOutput);

  const html = join(dir, "room.html");
  writeFileSync(html, scriptPage(await bundle(pageScript("room-client.ts"), { globalName: "Lab" })));
  const serve = `const fs=require("fs");const s=require("http").createServer((q,r)=>r.writeHead(200,{"Content-Type":"text/html"}).end(fs.readFileSync(process.argv[1])));s.listen(0,"127.0.0.1",()=>console.log("port="+s.address().port))`;
  const pageServer = netns.spawn(process.execPath, ["-e", serve, html], { detached: true, stdio: ["ignore", "pipe", "pipe"] });
  const pageOrigin = `http://127.0.0.1:${await firstMatch(pageServer, /port=(\d+)/, { text: "" })}`;

  const browser = await launchChromium([...MEDIA_FLAGS, `--use-file-for-fake-audio-capture=${toneWav()}`], {
    executablePath: netns.wrapper(chromiumPath()),
  });

  return {
    netns,
    roomUrl,
    browser,
    async page(identity, room, grant = {}) {
      const page = await (await browser.newContext()).newPage();
      await page.goto(`${pageOrigin}/`);
      const token = await pass(identity, room, grant);
      await page.evaluate(
        ([u, t]) => (window as unknown as { Lab: { join(u: string, t: string): Promise<void> } }).Lab.join(u, t),
        [roomUrl, token],
      );
      return page;
    },
    output: () => serverOutput.text,
    destinations: () => readDestinations(readFileSync(tracePath, "utf8")),
    outside: () =>
      readDestinations(readFileSync(tracePath, "utf8")).filter((destination) => {
        const [address, port] = destination.split(" ");
        const local =
          address.startsWith("127.") || address === "::1" || address === "::ffff:127.0.0.1" || address === netns.address;
        return !local || port === "53";
      }),
    stopServer: () => end(server),
    async close() {
      await browser.close();
      await end(pageServer);
      await end(server);
      netns.close();
    },
  };
}
