import { spawn, spawnSync, type ChildProcess, type SpawnSyncReturns } from "node:child_process";
import { join, resolve } from "node:path";

// The Windows cross build (cmake --toolchain cmake/mingw-w64-x86_64.cmake) and its programs,
// run under wine through scripts/wine, by default in the build's own wine prefix.
export function windowsBuildDir(): string {
  return resolve(process.env.TALVANE_WINDOWS_BUILD_DIR ?? "build-windows");
}

export function windowsProgram(name: string): string {
  return join(windowsBuildDir(), name);
}

export interface WineOptions {
  args?: string[];
  input?: string;
  env?: NodeJS.ProcessEnv;
  // A wine prefix of the test's own, for tests that change the registry.
  prefix?: string;
}

const wineScript = resolve("scripts/wine");
const defaultPrefix = () => join(windowsBuildDir(), "wine");

export function runUnderWine(program: string, options: WineOptions = {}): SpawnSyncReturns<string> {
  const run = spawnSync(wineScript, [options.prefix ?? defaultPrefix(), program, ...(options.args ?? [])], {
    input: options.input ?? "",
    env: options.env ?? process.env,
    encoding: "utf8",
    timeout: 60_000,
  });
  if (run.error) throw new Error(`${program} did not run under wine (build the Windows target first): ${run.error.message}`);
  return run;
}

export function startUnderWine(program: string, options: WineOptions = {}): ChildProcess {
  return spawn(wineScript, [options.prefix ?? defaultPrefix(), program, ...(options.args ?? [])], {
    env: options.env ?? process.env,
    stdio: ["pipe", "pipe", "pipe"],
  });
}
