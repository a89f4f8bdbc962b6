// Node side of the room server's browser checks, shared by the e2e tests and the benchmark:
// a tone file for fake capture and Chromium pages running one room client each.
import { spawn } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import WebSocket from "ws";
import { bundle, pageScript, scriptPage } from "./pages.ts";
import { LAB_ORIGIN, launchChromium, MEDIA_FLAGS, servePage, type PageHost } from "./chromium.ts";

export type { PageHost };

// 16-bit mono PCM at 48 kHz: `burst` seconds of a 440 Hz tone, then `gap` seconds of silence,
// repeated `count` times. Fake capture loops the file.
export function toneWav(burst = 0.4, gap = 0.6, count = 10): string {
  const rate = 48000;
  const period = Math.round((burst + gap) * rate);
  const samples = new Int16Array(period * count);
  for (let i = 0; i < samples.length; i += 1) {
    const t = (i % period) / rate;
    samples[i] = t < burst ? Math.round(Math.sin(2 * Math.PI * 440 * t) * 0.5 * 32767) : 0;
  }
  const data = Buffer.from(samples.buffer);
  const header = Buffer.alloc(44);
  header.write("RIFF", 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write("WAVEfmt ", 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36);
  header.writeUInt32LE(data.length, 40);
  const path = join(mkdtempSync(join(tmpdir(), "room-server-")), "tone.wav");
  writeFileSync(path, Buffer.concat([header, data]));
  return path;
}

export function launchLabBrowser(wav: string, extraArgs: string[] = []): Promise<Browser> {
  return launchChromium([...MEDIA_FLAGS, `--use-file-for-fake-audio-capture=${wav}`, ...extraArgs]);
}

// The room client page, on a loopback port so that it may reach the room server there.
export async function startPageHost(): Promise<PageHost> {
  return servePage(scriptPage(await bundle(pageScript("room-client.ts"), { globalName: "Lab" })));
}

// A console at the lab's own address, joined as the seat with its microphone, on its Mixer.
export async function openConsole(browser: Browser, seat: number, init?: Parameters<Page["addInitScript"]>[0]): Promise<Page> {
  const page = await (await browser.newContext()).newPage();
  if (init) await page.addInitScript(init);
  await page.goto(`${LAB_ORIGIN}/`);
  await page.getByLabel("Player", { exact: true }).selectOption(String(seat));
  await page.getByRole("button", { name: "Join with mic" }).click();
  await page.getByText("Browser · Live").waitFor({ timeout: 20000 });
  await page.getByRole("button", { name: "Mixer" }).click();
  return page;
}

// An init script for openConsole that keeps the console's captured tone onsets in window.__onsets.
export async function microphoneTap(): Promise<string> {
  return (await bundle(pageScript("microphone-tap.ts"), { globalName: "MicrophoneTap" })).script;
}

export async function openRoomPage(browser: Browser, host: PageHost, init?: string): Promise<Page> {
  const context = await browser.newContext();
  const page = await context.newPage();
  if (init) await page.addInitScript(init);
  await page.goto(`${host.origin}/`);
  return page;
}

export interface RoomServer {
  url: string;
  pid: number;
  // Everything it printed, both streams.
  output(): string;
  exited: Promise<number | null>;
  // Ends it with the signal (SIGTERM by default) and resolves with its exit code.
  stop(signal?: NodeJS.Signals): Promise<number | null>;
}

// The start command refused to run or failed before listening.
export class RoomServerEnded extends Error {
  constructor(
    readonly code: number | null,
    readonly output: string,
  ) {
    super(`room server ended with ${code}: ${output}`);
  }
}

// The room server as its start command runs it, in a process of its own (node itself, not
// npx, so a kill reaches the server, with `node` options of its own), with only PATH and `env`
// as its environment. Resolves once it listens.
export function spawnRoomServer({
  args = ["--port", "0"],
  env = {},
  node = [],
}: { args?: string[]; env?: NodeJS.ProcessEnv; node?: string[] } = {}): Promise<RoomServer> {
  const child = spawn(process.execPath, [...node, "--import", "tsx", "lab/room-server/main.ts", ...args], {
    env: { PATH: process.env.PATH, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout!.on("data", (chunk) => (output += chunk));
  child.stderr!.on("data", (chunk) => (output += chunk));
  const exited = new Promise<number | null>((resolve) => child.once("exit", resolve));
  const stop = async (signal: NodeJS.Signals = "SIGTERM") => {
    if (child.exitCode === null && child.signalCode === null) child.kill(signal);
    return exited;
  };
  return new Promise((resolve, reject) => {
    void exited.then((code) => reject(new RoomServerEnded(code, output)));
    child.stdout!.on("data", () => {
      const found = /listening address="([^"]+)"/.exec(output);
      if (found) resolve({ url: found[1], pid: child.pid!, output: () => output, exited, stop });
    });
  });
}

// The HTTP status a WebSocket upgrade to the address gets: 101 when it opens.
export function upgradeStatus(address: string, options: WebSocket.ClientOptions = {}): Promise<number> {
  return new Promise((resolve) => {
    const ws = new WebSocket(address, options);
    ws.on("unexpected-response", (_req, res) => resolve(res.statusCode ?? 0));
    ws.on("open", () => (ws.close(), resolve(101)));
  });
}
