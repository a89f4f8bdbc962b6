import type { ChildProcess } from "node:child_process";
import { once } from "node:events";

// Ends a child process with SIGTERM, and with SIGKILL if it is still there after `graceMs`.
export async function stopProcess(child: ChildProcess, graceMs = 3000): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const gone = once(child, "exit");
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), graceMs);
  await gone;
  clearTimeout(timer);
}
