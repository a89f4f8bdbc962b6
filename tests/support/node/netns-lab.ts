// LiveKit's server with the lab's own configuration, a page server and Chromium, all inside a
// private network namespace of the test's own, so that clients whose WebRTC stack leaves
// loopback out of ICE can join too, and so that everything the server sends can be watched.
import { execFile, type ChildProcess } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import type { Browser, Page } from "playwright-core";
import { bundle, pageScript, scriptPage } from "./pages.ts";
import { chromiumPath, launchChromium, MEDIA_FLAGS } from "./chromium.ts";
import { ANSWERS_SCRIPT, livekitConfigPath, livekitServerPath } from "./livekit-server.ts";
import { makeNetns, type Netns } from "./netns.ts";
import { LAB_KEY, LAB_SECRET, pass } from "./passes.ts";
import { toneWav } from "./lab-browser.ts";

// The lab configuration's own signalling port: the namespace is the test's alone.
const ROOM_URL = "ws://127.0.0.1:17880";
const START_MS = 30000;
const run = promisify(execFile);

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

export interface NetnsLabOptions {
  // Runs the server under strace, recording the destination of every connect and send.
  trace?: boolean;
  key?: string;
  secret?: string;
}

function firstMatch(child: ChildProcess, pattern: RegExp, output: { text: string }): Promise<string> {
  return new Promise((resolve, reject) => {
    const look = () => {
      const found = pattern.exec(output.text);
      if (found) resolve(found[1]);
    };
    child.stdout!.on("data", (chunk) => ((output.text += chunk), look()));
    child.stderr!.on("data", (chunk) => ((output.text += chunk), look()));
    child.once("exit", (code) => reject(new Error(`ended with ${code}: ${output.text}`)));
  });
}

const running = (child: ChildProcess) => child.exitCode === null && child.signalCode === null;

// Ends a process started through `ip netns exec` together with everything it started.
function end(child: ChildProcess | undefined): Promise<void> {
  if (!child?.pid || !running(child)) return Promise.resolve();
  const exited = new Promise<void>((resolve) => child.once("exit", () => resolve()));
  process.kill(-child.pid, "SIGKILL");
  return exited;
}

// Stops the server as an operator would, so that strace sees it to the end and writes its
// record out (strace itself follows its tracee out): a first SIGTERM lets it wait for the
// participants still there, a second one ends it at once; killed if even that does not.
async function stopGracefully(child: ChildProcess, trace: boolean): Promise<void> {
  if (!child.pid || !running(child)) return;
  const exited = new Promise<boolean>((resolve) => child.once("exit", () => resolve(true)));
  const within = (ms: number) => Promise.race([exited, new Promise<boolean>((resolve) => setTimeout(() => resolve(false), ms))]);
  const children = trace ? readFileSync(`/proc/${child.pid}/task/${child.pid}/children`, "utf8").trim() : "";
  const server = trace ? Number(children.split(" ")[0]) : child.pid;
  process.kill(server, "SIGTERM");
  if (await within(5000)) return;
  process.kill(server, "SIGTERM");
  if (!(await within(START_MS))) await end(child);
}

function readDestinations(trace: string): string[] {
  const found = new Set<string>();
  for (const match of trace.matchAll(/sin6?_port=htons\((\d+)\).*?(?:inet_addr\("([^"]+)"\)|inet_pton\(AF_INET6, "([^"]+)")/g)) {
    found.add(`${match[2] ?? match[3]} ${match[1]}`);
  }
  return [...found];
}

export async function startNetnsLab({
  trace = false,
  key = LAB_KEY,
  secret = LAB_SECRET,
}: NetnsLabOptions = {}): Promise<NetnsLab> {
  const netns = makeNetns();
  const dir = mkdtempSync(join(tmpdir(), "netns-lab-"));
  const tracePath = join(dir, "trace");
  const strace = ["strace", "-f", "-qq", "-e", "signal=none", "-e", "trace=connect,sendto,sendmsg,sendmmsg", "-o", tracePath];
  const command = [...(trace ? strace : []), livekitServerPath, "--config", livekitConfigPath];
  const serverOutput = { text: "" };
  const server = netns.spawn(command[0], command.slice(1), {
    detached: true,
    stdio: ["ignore", "pipe", "pipe"],
    // The key pair only ever in the environment, as the lab gives it.
    env: { PATH: process.env.PATH, HOME: process.env.HOME, LIVEKIT_KEYS: `${key}: ${secret}` },
  });
  await firstMatch(server, /(starting LiveKit server)/, serverOutput);
  // It says it starts before its listener is up: asked from inside the namespace until it answers.
  await run("ip", ["netns", "exec", netns.name, process.execPath, "-e", ANSWERS_SCRIPT, `http://127.0.0.1:17880/`]);

  const html = join(dir, "room.html");
  writeFileSync(html, scriptPage(await bundle(pageScript("room-client.ts"), { globalName: "Lab" })));
  const serve = `const fs=require("fs");const s=require("http").createServer((q,r)=>r.writeHead(200,{"Content-Type":"text/html"}).end(fs.readFileSync(process.argv[1])));s.listen(0,"127.0.0.1",()=>console.log("port="+s.address().port))`;
  const pageServer = netns.spawn(process.execPath, ["-e", serve, html], { detached: true, stdio: ["ignore", "pipe", "pipe"] });
  const pageOrigin = `http://127.0.0.1:${await firstMatch(pageServer, /port=(\d+)/, { text: "" })}`;

  const browser = await launchChromium([...MEDIA_FLAGS, `--use-file-for-fake-audio-capture=${toneWav()}`], {
    executablePath: netns.wrapper(chromiumPath()),
  });

  const blank = async () => {
    const page = await (await browser.newContext()).newPage();
    await page.goto(`${pageOrigin}/`);
    return page;
  };

  return {
    netns,
    roomUrl: ROOM_URL,
    browser,
    async page(identity, room, grant = {}) {
      const page = await blank();
      const token = await pass(identity, room, grant, secret, key);
      await page.evaluate(
        ([u, t]) => (window as unknown as { Lab: { join(u: string, t: string): Promise<void> } }).Lab.join(u, t),
        [ROOM_URL, token],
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
    stopServer: () => stopGracefully(server, trace),
    async close() {
      await browser.close();
      await end(pageServer);
      await end(server);
      netns.close();
    },
  };
}
