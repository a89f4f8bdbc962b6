import { readdirSync, readFileSync, readlinkSync } from "node:fs";

// What /proc tells of the machine's processes: their tree, command lines, memory and CPU time.

export function processIds(): number[] {
  return readdirSync("/proc")
    .filter((entry) => /^\d+$/.test(entry))
    .map(Number);
}

// The program's name and the fields of /proc/<pid>/stat after it (the name may hold spaces
// and parentheses).
function stat(pid: number): { name: string; fields: string[] } {
  const text = readFileSync(`/proc/${pid}/stat`, "utf8");
  const end = text.lastIndexOf(")");
  return { name: text.slice(text.indexOf("(") + 1, end), fields: text.slice(end + 2).split(" ") };
}

export function parentOf(pid: number): number {
  return Number(stat(pid).fields[1]);
}

// Every process below pid, parents before their children. A process whose program name `skip`
// picks is left out, and so is everything below it.
export function descendants(pid: number, skip: (name: string) => boolean = () => false): number[] {
  const parents = new Map<number, number>();
  for (const entry of processIds()) {
    try {
      const { name, fields } = stat(entry);
      if (!skip(name)) parents.set(entry, Number(fields[1]));
    } catch {
      // The process ended meanwhile.
    }
  }
  const found = [pid];
  for (let i = 0; i < found.length; i++) for (const [child, parent] of parents) if (parent === found[i]) found.push(child);
  return found.slice(1);
}

// The process's arguments, its program first; undefined once it has ended.
export function commandLine(pid: number): string[] | undefined {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").filter(Boolean);
  } catch {
    return undefined;
  }
}

export function residentBytes(pid: number): number {
  return Number(/VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))![1]) * 1024;
}

// How many sockets a process holds open (listening ones too).
export function openSockets(pid: number): number {
  return readdirSync(`/proc/${pid}/fd`).filter((fd) => {
    try {
      return readlinkSync(`/proc/${pid}/fd/${fd}`).startsWith("socket:");
    } catch {
      return false;
    }
  }).length;
}

// User plus system CPU time of a process, in seconds.
export function cpuSeconds(pid: number): number {
  const { fields } = stat(pid);
  return (Number(fields[11]) + Number(fields[12])) / 100;
}
