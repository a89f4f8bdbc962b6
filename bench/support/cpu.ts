import { readdirSync, readFileSync } from "node:fs";

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export interface ThreadTimes {
  // The thread's own name.
  name: string;
  switches: number;
  cpu: number;
}

// Context switches and CPU seconds per thread of the given processes.
export function threadTimes(pids: number[]): Map<string, ThreadTimes> {
  const out = new Map<string, ThreadTimes>();
  for (const pid of pids) {
    let tids: string[];
    try {
      tids = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tids) {
      try {
        const status = readFileSync(`/proc/${pid}/task/${tid}/status`, "utf8");
        const switches =
          Number(/^voluntary_ctxt_switches:\s+(\d+)/m.exec(status)![1]) +
          Number(/nonvoluntary_ctxt_switches:\s+(\d+)/.exec(status)![1]);
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
        const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
        const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
        out.set(`${pid}/${tid}`, { name, switches, cpu: (Number(fields[11]) + Number(fields[12])) / 100 });
      } catch {
        // The thread ended meanwhile.
      }
    }
  }
  return out;
}

export interface Cost {
  wakeups: number;
  cpu: number;
  // The share of one core of the busiest thread names (threads of one name summed), busiest first.
  busiest: [name: string, cpu: number][];
}

// Wake-ups (context switches) per second and the share of one core, summed over every thread of
// the processes `pids` names, over `ms`. A thread that ended meanwhile is missed.
export async function threadsCost(pids: () => number[], ms: number): Promise<Cost> {
  const before = threadTimes(pids());
  await sleep(ms);
  let switches = 0;
  let cpu = 0;
  const byName = new Map<string, number>();
  for (const [thread, after] of threadTimes(pids())) {
    // A thread started meanwhile (a context or a connection made again) counts from its start.
    const start = before.get(thread) ?? { switches: 0, cpu: 0 };
    switches += after.switches - start.switches;
    cpu += after.cpu - start.cpu;
    byName.set(after.name, (byName.get(after.name) ?? 0) + (after.cpu - start.cpu) / (ms / 1000));
  }
  const busiest = [...byName].sort((a, b) => b[1] - a[1]).slice(0, 6);
  return { wakeups: switches / (ms / 1000), cpu: cpu / (ms / 1000), busiest };
}
