// talvane.exe itself: what the executable is, and its start-up under wine, which has no WebView2
// runtime (the web view's window cannot run here).
import { spawnSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import { runUnderWine, windowsProgram } from "../support/wine";

const exe = windowsProgram("talvane.exe");

function headers(): string {
  const run = spawnSync("x86_64-w64-mingw32-objdump", ["-p", exe], { encoding: "utf8", maxBuffer: 64 << 20 });
  if (run.status !== 0) throw new Error(`objdump: ${run.stderr}`);
  return run.stdout;
}

describe("talvane.exe", () => {
  it("is a 64-bit GUI program that needs no DLL beyond Windows' own", () => {
    const text = headers();
    expect(text).toMatch(/file format pei-x86-64/);
    expect(text).toMatch(/Subsystem\s+00000002\s+\(Windows GUI\)/);
    const dlls = [...text.matchAll(/DLL Name: (\S+)/g)].map((m) => m[1].toLowerCase()).sort();
    // The C++ runtime, libgcc and winpthreads are linked in; WebView2's loader is not used.
    expect(dlls).toEqual(["advapi32.dll", "bcrypt.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll", "shell32.dll", "shlwapi.dll", "user32.dll"]);
  });

  it("ends with 101 and a report naming the missing WebView2 runtime on a machine without it", () => {
    const run = runUnderWine(exe);
    expect(run.status).toBe(101);
    expect(run.stderr).toMatch(/^Talvane desktop could not start: the Microsoft Edge WebView2 Runtime is not installed/);
    expect(run.stdout).toBe("");
  });
});
