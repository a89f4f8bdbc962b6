// talvane.exe itself: what the executable is, and its start-up under wine, which has no WebView2
// runtime (the web view's window cannot run here): what a user who double-clicks it sees.
import { spawnSync } from "node:child_process";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { DIALOG_CLASS, readWindow } from "../../../support/node/window-reader";
import { runUnderWine, startUnderWine, windowsBuildDir, windowsProgram } from "../../../support/node/wine";
import { startXvfb, type XServer } from "../../../support/node/xvfb";

const exe = windowsProgram("talvane.exe");

function readIfThere(path: string): string {
  return existsSync(path) ? readFileSync(path, "utf8") : "";
}

// Without a display the message box cannot open and the host ends at once, as from a script.
function withoutDisplay(): NodeJS.ProcessEnv {
  const { DISPLAY: _display, ...env } = process.env;
  return env;
}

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
      "gdi32.dll",
      "kernel32.dll",
      "msvcrt.dll",
      "ole32.dll",
      "shell32.dll",
      "shlwapi.dll",
      "user32.dll",
    ]);
  });
});

describe("talvane.exe on a machine without the WebView2 runtime", () => {
  let xserver: XServer;
  let browser: string;
  beforeAll(async () => {
    xserver = await startXvfb();
    // wine opens addresses with the desktop's xdg-open: this one notes what it was asked to open.
    browser = mkdtempSync(join(tmpdir(), "talvane-browser-"));
    writeFileSync(join(browser, "xdg-open"), `#!/bin/sh\necho "$@" >> ${join(browser, "opened")}\n`, { mode: 0o755 });
  });
  afterAll(async () => {
    await xserver?.stop();
    rmSync(browser, { recursive: true, force: true });
  });

  const report =
    "Talvane desktop could not start: the Microsoft Edge WebView2 Runtime is not installed " +
    "(install the Evergreen WebView2 Runtime from Microsoft and start Talvane again)";
  const page = "https://developer.microsoft.com/microsoft-edge/webview2/";

  it("says so in a message box that offers Microsoft's download page, and on standard error, and ends with 101", async () => {
    for (const [press, opened] of [
      ["No", ""],
      ["Yes", `${page}\n`],
    ]) {
      rmSync(join(browser, "opened"), { force: true });
      const env = { ...xserver.env, PATH: `${browser}:${process.env.PATH}` };
      const host = startUnderWine(exe, { env });
      let stderr = "";
      host.stderr!.on("data", (chunk: Buffer) => (stderr += chunk.toString()));
      const exit = new Promise<number | null>((resolve) => host.on("exit", (code) => resolve(code)));
      const box = await readWindow(DIALOG_CLASS, "Talvane", { env, press });
      expect(box).toEqual({
        texts: [`${report}\n\nMicrosoft's download page of the WebView2 Runtime: ${page}\n\nOpen that page now?`],
        buttons: ["Yes", "No"],
      });
      expect(await exit).toBe(101);
      expect(stderr.trimEnd()).toBe(report);
      await expect.poll(() => readIfThere(join(browser, "opened")), { timeout: 20_000 }).toBe(opened);
    }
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
      const run = runUnderWine(join(unpacked, "talvane.exe"), { env: withoutDisplay() });
      expect(run.status).toBe(101);
      expect(run.stderr).toMatch(/^Talvane desktop could not start/);
    } finally {
      rmSync(unpacked, { recursive: true, force: true });
    }
  });
});
