// A focused program of the tests' own, standing in for a game: it records every key it gets.
import { execFile, spawn } from "node:child_process";
import { join } from "node:path";
import { promisify } from "node:util";
import { buildDir, waitFor } from "./host-process";
import type { XServer } from "./xvfb";

const run = promisify(execFile);

export interface Game {
  id: string;
  // The key lines received since the last call ("press w", "release F6").
  keys(): string[];
  // Every line received since the last call, focus changes included ("focus-out grab").
  lines(): string[];
  stop(): void;
}

export async function xdotool(xserver: XServer, ...args: string[]): Promise<string> {
  return (await run("xdotool", args, { env: xserver.env })).stdout.trim();
}

export async function startGame(xserver: XServer): Promise<Game> {
  const child = spawn(join(buildDir(), "key-recorder"), ["game"], { env: xserver.env, stdio: ["ignore", "pipe", "inherit"] });
  let lines: string[] = [];
  let text = "";
  child.stdout!.on("data", (chunk: Buffer) => {
    text += chunk.toString();
    const complete = text.split("\n");
    text = complete.pop()!;
    lines.push(...complete);
  });
  await waitFor(async () => lines.includes("ready"), "the game window");
  const id = await waitFor(async () => xdotool(xserver, "search", "--onlyvisible", "--name", "^game$"), "the game window's id");
  return {
    id,
    keys() {
      const keys = lines.filter((line) => line.startsWith("press ") || line.startsWith("release "));
      lines = [];
      return keys;
    },
    lines() {
      const all = lines.filter((line) => line !== "ready");
      lines = [];
      return all;
    },
    stop: () => child.kill(),
  };
}
