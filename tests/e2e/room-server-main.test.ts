import { spawn } from "node:child_process";
import { describe, expect, it } from "vitest";
import WebSocket from "ws";
import { pass } from "../support/room-server-lab.ts";

// The start command's settings: options first, then the environment, then the development pair.
function run(args: string[], env: Record<string, string> = {}) {
  const child = spawn(process.execPath, ["--import", "tsx", "lab/room-server/main.ts", "--port", "0", ...args], {
    env: { PATH: process.env.PATH, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  child.stderr.on("data", (chunk) => (output += chunk));
  const exited = new Promise<number | null>((resolve) => child.once("exit", resolve));
  const listening = new Promise<string | undefined>((resolve) => {
    child.stdout.on("data", () => {
      const found = /listening address="([^"]+)"/.exec(output);
      if (found) resolve(found[1]);
    });
    void exited.then(() => resolve(undefined));
  });
  return { child, listening, exited, output: () => output };
}

const upgradeStatus = (url: string, token: string) =>
  new Promise<number>((resolve) => {
    const ws = new WebSocket(`${url}/rtc?access_token=${token}`);
    ws.on("unexpected-response", (_req, res) => resolve(res.statusCode ?? 0));
    ws.on("open", () => (ws.close(), resolve(101)));
  });

const KEY = "labkey";
const SECRET = "a-lab-secret-long-enough-for-anyone";

describe("room server start command", () => {
  it.each([
    ["options", ["--key", KEY, "--secret", SECRET], {}, KEY, SECRET],
    ["environment", [], { TALVANE_LAB_KEY: KEY, TALVANE_LAB_SECRET: SECRET }, KEY, SECRET],
    ["options over environment", ["--key", KEY, "--secret", SECRET], { TALVANE_LAB_KEY: "other", TALVANE_LAB_SECRET: "other" }, KEY, SECRET],
    ["development defaults", [], {}, "devkey", "secret"],
  ])("takes its key pair from %s and never prints the secret", async (_case, args, env, key, secret) => {
    const server = run(args, env);
    const url = await server.listening;
    expect(url).toMatch(/^ws:\/\/127\.0\.0\.1:\d+$/);
    const token = await pass("Sam", "a", {}, secret, key);
    expect(await upgradeStatus(url!, token)).toBe(101);
    expect(await upgradeStatus(url!, await pass("Sam", "a", {}, "not-the-secret", key))).toBe(401);
    server.child.kill("SIGTERM");
    expect(await server.exited).toBe(0);
    expect(server.output()).not.toContain(secret);
    expect(server.output()).not.toContain(token);
  });

  it.each([
    [["--host", "0.0.0.0"], "--host must be a loopback address"],
    [["--port", "http"], "--port must be a port number"],
  ])("refuses %j", async (args, message) => {
    const server = run(args);
    expect(await server.exited).toBe(2);
    expect(server.output()).toContain(message);
  });
});
