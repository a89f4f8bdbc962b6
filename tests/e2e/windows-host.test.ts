// talvane.exe itself: what the executable is, and its start-up under wine, which has no WebView2
// runtime (the web view's window cannot run here).
import { spawnSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { runUnderWine, windowsBuildDir, windowsProgram } from "../support/node/wine";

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
    expect(dlls).toEqual([
      "advapi32.dll",
      "bcrypt.dll",
      "kernel32.dll",
      "msvcrt.dll",
      "ole32.dll",
      "shell32.dll",
      "shlwapi.dll",
      "user32.dll",
    ]);
  });

  it("ends with 101 and a report naming the missing WebView2 runtime on a machine without it", () => {
    const run = runUnderWine(exe);
    expect(run.status).toBe(101);
    expect(run.stderr).toMatch(/^Talvane desktop could not start: the Microsoft Edge WebView2 Runtime is not installed/);
    expect(run.stdout).toBe("");
  });
});

describe("the release archive", () => {
  it("is made by one build command and holds talvane.exe and its README", () => {
    const built = spawnSync("cmake", ["--build", windowsBuildDir(), "--target", "windows-release"], { encoding: "utf8" });
    expect(built.status, built.stderr).toBe(0);
    const unpacked = mkdtempSync(join(tmpdir(), "talvane-zip-"));
    try {
      const unzip = spawnSync("cmake", ["-E", "tar", "xf", join(windowsBuildDir(), "talvane-windows-x64.zip")], {
        cwd: unpacked,
        encoding: "utf8",
      });
      expect(unzip.status, unzip.stderr).toBe(0);
      const listed = spawnSync("cmake", ["-E", "tar", "tf", join(windowsBuildDir(), "talvane-windows-x64.zip")], {
        encoding: "utf8",
      });
      expect(listed.stdout.trim().split("\n").sort()).toEqual(["README.txt", "talvane.exe"]);
      expect(readFileSync(join(unpacked, "README.txt"), "utf8")).toMatch(/WebView2 Runtime/);
      const run = runUnderWine(join(unpacked, "talvane.exe"));
      expect(run.status).toBe(101);
      expect(run.stderr).toMatch(/^Talvane desktop could not start/);
    } finally {
      rmSync(unpacked, { recursive: true, force: true });
    }
  });
});
