import { spawn, spawnSync, type ChildProcess, type SpawnSyncReturns } from "node:child_process";
import { join, resolve } from "node:path";

// The Windows cross build (cmake --toolchain cmake/mingw-w64-x86_64.cmake) and its programs,
// run under wine in the build's own wine prefix through scripts/wine.
export function windowsBuildDir(): string {
  return resolve(process.env.TALVANE_WINDOWS_BUILD_DIR ?? "build-windows");
}

export function windowsProgram(name: string): string {
  return join(windowsBuildDir(), name);
}

const wineScript = resolve("scripts/wine");
const prefix = () => join(windowsBuildDir(), "wine");

export function runUnderWine(
  program: string,
  options: { input?: string; env?: NodeJS.ProcessEnv } = {},
): SpawnSyncReturns<string> {
  const run = spawnSync(wineScript, [prefix(), program], {
    input: options.input ?? "",
    env: options.env ?? process.env,
    encoding: "utf8",
    timeout: 60_000,
  });
  if (run.error) throw new Error(`${program} did not run under wine (build the Windows target first): ${run.error.message}`);
  return run;
}

export function startUnderWine(program: string, env: NodeJS.ProcessEnv): ChildProcess {
  return spawn(wineScript, [prefix(), program], { env, stdio: ["pipe", "pipe", "pipe"] });
}
