// The desktop host's footprint under Xvfb:
//  - cold start: from spawning the executable (fresh HOME, no web view profile yet) to the
//    document's first script having run (its DOMContentLoaded, which follows its module
//    script), median of several runs;
//  - the executable's size (as built, and stripped) beside the compressed document it carries;
//  - resident memory of the idle host: the host process itself (RSS) and the host with its web
//    view helper processes (PSS, so shared pages count once; and its private dirty pages, which no other program shares);
//    each process by its kind.
// The peer is Debian's Chromium opening the same built document as an app window on the same
// display, measured the same way; ratios are host / Chromium.
// Run: TALVANE_BUILD_DIR=<build> npx tsx bench/host.ts [runs]
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { once } from "node:events";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { chromiumPath, distPath, QUIET_FLAGS } from "../tests/support/node/chromium";
import { DevToolsPage, listTargets } from "../tests/support/node/devtools";
import { buildDir, freePort, hostExecutable, makeHome, startHost, waitFor } from "../tests/support/node/host-process";
import { commandLine, descendants, parentOf, processIds, residentBytes } from "../tests/support/node/proc";
import { startXvfb, type XServer } from "../tests/support/node/xvfb";
import { median } from "../tests/support/node/stats";

const runs = Number(process.argv[2] ?? 7);
const IDLE_MS = 5000;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const mib = (bytes: number) => `${(bytes / 1048576).toFixed(1)} MiB`;

function pssKiB(pid: number): number {
  return Number(/Pss:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))![1]);
}

// Written pages of this process alone (private dirty): unlike PSS, and unlike the clean pages of
// libraries, they do not move with what else on the machine maps the same files.
function privateDirtyKiB(pid: number): number {
  return Number(/Private_Dirty:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))![1]);
}

const FIRST_SCRIPT = `performance.timeOrigin + performance.getEntriesByType("navigation")[0].domContentLoadedEventStart`;

interface Peer {
  process: ChildProcess;
  page: DevToolsPage;
  stop(): Promise<void>;
}

async function startChromium(xserver: XServer): Promise<Peer> {
  const profile = mkdtempSync(join(tmpdir(), "talvane-peer-"));
  const port = await freePort();
  const url = pathToFileURL(distPath).href;
  const child = spawn(
    chromiumPath(),
    [
      `--user-data-dir=${profile}`,
      `--remote-debugging-port=${port}`,
      ...QUIET_FLAGS,
      ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []),
      `--app=${url}`,
    ],
    { env: { ...xserver.env, HOME: profile }, stdio: "ignore" },
  );
  const target = await waitFor(
    async () => (await listTargets(port)).find((t) => t.type === "page" && t.url === url),
    "Chromium's page",
  );
  const page = await DevToolsPage.open(target);
  await waitFor(() => page.evaluate<boolean>('document.readyState === "complete"'), "Chromium's document");
  return {
    process: child,
    page,
    async stop() {
      page.close();
      const gone = once(child, "exit");
      child.kill("SIGTERM");
      await gone;
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

function treePss(pid: number): [number, number, number] {
  const tree = [pid, ...descendants(pid)];
  const sum = (of: (p: number) => number) => tree.reduce((total, p) => total + of(p), 0) * 1024;
  return [sum(pssKiB), tree.length, sum(privateDirtyKiB)];
}

// Each process of the tree by its Chromium type (a zygote's child is the renderer it forked), with its PSS.
function processKinds(pid: number): string {
  const kinds = new Map<number, string>();
  const listed: string[] = [];
  for (const p of [pid, ...descendants(pid)]) {
    const type = /--type=([\w-]+)/.exec(commandLine(p)?.join(" ") ?? "")?.[1] ?? "browser";
    const kind = type === "zygote" && kinds.get(parentOf(p))?.startsWith("zygote") ? "renderer" : type;
    kinds.set(p, kind);
    listed.push(`${kind} ${mib(pssKiB(p) * 1024)}`);
  }
  return listed.join(", ");
}

// Web engine processes left by another run share library pages with the ones measured, which
// then show a smaller PSS than they have alone.
function othersRunning(): string[] {
  return processIds().flatMap((p) => {
    const program = commandLine(p)?.[0];
    return program && /(QtWebEngineProcess|talvane|chromium)$/.test(program) ? [`${p} ${program}`] : [];
  });
}

async function main() {
  const others = othersRunning();
  if (others.length > 0) {
    console.error(`bench/host.ts: stop these first, their shared pages would lower the figures:\n  ${others.join("\n  ")}`);
    process.exit(1);
  }
  const xserver = await startXvfb();
  try {
    const starts: number[] = [];
    for (let i = 0; i < runs; i++) {
      const home = makeHome();
      const spawned = Date.now();
      const host = await startHost({ xserver, home });
      starts.push(Math.round((await host.evaluate<number>(FIRST_SCRIPT)) - spawned));
      await host.stop();
      rmSync(home, { recursive: true, force: true });
    }

    const peerStarts: number[] = [];
    for (let i = 0; i < runs; i++) {
      const spawned = Date.now();
      const peer = await startChromium(xserver);
      peerStarts.push(Math.round((await peer.page.evaluate<number>(FIRST_SCRIPT)) - spawned));
      await peer.stop();
    }

    const host = await startHost({ xserver });
    await sleep(IDLE_MS);
    const pid = host.process.pid!;
    const hostRss = residentBytes(pid);
    const [hostPss, hostProcesses, hostPrivate] = treePss(pid);
    const hostKinds = processKinds(pid);
    await host.stop();

    const peer = await startChromium(xserver);
    await sleep(IDLE_MS);
    const [peerPss, peerProcesses, peerPrivate] = treePss(peer.process.pid!);
    const peerKinds = processKinds(peer.process.pid!);
    await peer.stop();

    const executable = hostExecutable();
    const stripped = join(tmpdir(), `talvane-stripped-${process.pid}`);
    execFileSync("strip", ["-o", stripped, executable]);
    const strippedSize = statSync(stripped).size;
    rmSync(stripped);
    const embedded = readFileSync(join(buildDir(), "src", "document", "embedded_document.cpp"), "utf8");
    const compressed = Number(/compressed_size = (\d+)/.exec(embedded)?.[1] ?? NaN);

    const ratio = (a: number, b: number) => (a / b).toFixed(2);
    console.log(
      `cold start to the document's first script: median ${median(starts)} ms over ${runs} runs (${starts.join(", ")} ms)`,
    );
    console.log(
      `  Chromium app window: median ${median(peerStarts)} ms (${peerStarts.join(", ")} ms); ratio ${ratio(median(starts), median(peerStarts))}`,
    );
    console.log(
      `executable: ${mib(statSync(executable).size)} as built, ${mib(strippedSize)} stripped; embedded document ${compressed} bytes compressed`,
    );
    console.log(
      `idle after ${IDLE_MS / 1000} s: host process RSS ${mib(hostRss)}; host with its ${hostProcesses - 1} web view processes PSS ${mib(hostPss)}`,
    );
    console.log(
      `  Chromium app window with ${peerProcesses - 1} helper processes: PSS ${mib(peerPss)}; ratio ${ratio(hostPss, peerPss)}`,
    );
    console.log(
      `  private dirty pages: host ${mib(hostPrivate)}, Chromium ${mib(peerPrivate)}; ratio ${ratio(hostPrivate, peerPrivate)}`,
    );
    console.log(`  host processes: ${hostKinds}`);
    console.log(`  Chromium processes: ${peerKinds}`);
  } finally {
    await xserver.stop();
  }
}

await main();
