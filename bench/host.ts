// The desktop host's footprint under Xvfb:
//  - cold start: from spawning the executable (fresh HOME, no web view profile yet) to the
//    document's first script having run (its DOMContentLoaded, which follows its module
//    script), median of several runs;
//  - the executable's size (as built, and stripped) beside the compressed document it carries;
//  - resident memory of the idle host: the host process itself (RSS) and the host with its web
//    view helper processes (PSS, so shared pages count once).
// Run: TALVANE_BUILD_DIR=<build> npx tsx bench/host.ts [runs]
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { buildDir, hostExecutable, makeHome, startHost } from "../tests/support/host";
import { startXvfb } from "../tests/support/xvfb";

const runs = Number(process.argv[2] ?? 7);
const IDLE_MS = 5000;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const mib = (bytes: number) => `${(bytes / 1048576).toFixed(1)} MiB`;

function statusKiB(pid: number, field: string): number {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(new RegExp(`${field}:\\s+(\\d+)`).exec(status)![1]);
}

function pssKiB(pid: number): number {
  return Number(/Pss:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))![1]);
}

function descendants(pid: number): number[] {
  const parents = new Map<number, number>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // The process ended meanwhile.
    }
  }
  const found = [pid];
  for (let i = 0; i < found.length; i++) for (const [child, parent] of parents) if (parent === found[i]) found.push(child);
  return found;
}

async function main() {
  const xserver = await startXvfb();
  try {
    const starts: number[] = [];
    for (let i = 0; i < runs; i++) {
      const home = makeHome();
      const spawned = Date.now();
      const host = await startHost({ xserver, home });
      const ready = await host.evaluate<number>(
        `performance.timeOrigin + performance.getEntriesByType("navigation")[0].domContentLoadedEventStart`,
      );
      starts.push(Math.round(ready - spawned));
      await host.stop();
      rmSync(home, { recursive: true, force: true });
    }

    const host = await startHost({ xserver });
    await sleep(IDLE_MS);
    const pid = host.process.pid!;
    const hostRss = statusKiB(pid, "VmRSS") * 1024;
    const tree = descendants(pid);
    const treePss = tree.reduce((sum, p) => sum + pssKiB(p), 0) * 1024;
    await host.stop();

    const executable = hostExecutable();
    const stripped = join(tmpdir(), `talvane-stripped-${process.pid}`);
    execFileSync("strip", ["-o", stripped, executable]);
    const strippedSize = statSync(stripped).size;
    rmSync(stripped);
    const embedded = readFileSync(join(buildDir(), "embedded_document.cpp"), "utf8");
    const compressed = Number(/compressed_size = (\d+)/.exec(embedded)?.[1] ?? NaN);

    console.log(`cold start to the document's first script: median ${median(starts)} ms over ${runs} runs (${starts.join(", ")} ms)`);
    console.log(`executable: ${mib(statSync(executable).size)} as built, ${mib(strippedSize)} stripped; embedded document ${compressed} bytes compressed`);
    console.log(`idle after ${IDLE_MS / 1000} s: host process RSS ${mib(hostRss)}; host with its ${tree.length - 1} web view processes PSS ${mib(treePss)}`);
  } finally {
    await xserver.stop();
  }
}

await main();
