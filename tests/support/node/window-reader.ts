import { execFile } from "node:child_process";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import { windowsBuildDir, windowsProgram } from "./wine";

const run = promisify(execFile);

// What a user sees of one window of a Windows program under wine: its texts and the labels of its
// buttons, read by tests/tools/window_reader.cpp from the window list of the same wine session.
export interface WindowTexts {
  texts: string[];
  buttons: string[];
}

export interface ReadOptions {
  env: NodeJS.ProcessEnv;
  prefix?: string;
  // The label of a button to press once the window has been read.
  press?: string;
}

// Waits for a visible top-level window of that class and title (up to a minute) and reads it.
export async function readWindow(windowClass: string, title: string, options: ReadOptions): Promise<WindowTexts> {
  const prefix = options.prefix ?? join(windowsBuildDir(), "wine");
  const args = [prefix, windowsProgram("window-reader.exe"), windowClass, title, ...(options.press ? [options.press] : [])];
  const { stdout } = await run(resolve("scripts/wine"), args, { env: options.env, timeout: 90_000 });
  return JSON.parse(stdout) as WindowTexts;
}

// The class Windows gives its dialog boxes, message boxes among them.
export const DIALOG_CLASS = "#32770";
