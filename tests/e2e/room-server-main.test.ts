import { describe, expect, it } from "vitest";
import { pass } from "../support/node/passes.ts";
import { spawnRoomServer, upgradeStatus } from "../support/node/room-server.ts";

// The start command's settings: options first, then the environment, then the development pair.
const run = (args: string[], env: Record<string, string> = {}) => spawnRoomServer({ args: ["--port", "0", ...args], env });

const KEY = "labkey";
const SECRET = "a-lab-secret-long-enough-for-anyone";

describe("room server start command", () => {
  it.each([
    ["options", ["--key", KEY, "--secret", SECRET], {}, KEY, SECRET],
    ["environment", [], { TALVANE_LAB_KEY: KEY, TALVANE_LAB_SECRET: SECRET }, KEY, SECRET],
    [
      "options over environment",
      ["--key", KEY, "--secret", SECRET],
      { TALVANE_LAB_KEY: "other", TALVANE_LAB_SECRET: "other" },
      KEY,
      SECRET,
    ],
    ["development defaults", [], {}, "devkey", "secret"],
  ])("takes its key pair from %s and never prints the secret", async (_case, args, env, key, secret) => {
    const server = await run(args, env);
    expect(server.url).toMatch(/^ws:\/\/127\.0\.0\.1:\d+$/);
    const token = await pass("Sam", "a", {}, secret, key);
    expect(await upgradeStatus(`${server.url}/rtc?access_token=${token}`)).toBe(101);
    const forged = await pass("Sam", "a", {}, "not-the-secret", key);
    expect(await upgradeStatus(`${server.url}/rtc?access_token=${forged}`)).toBe(401);
    expect(await server.stop()).toBe(0);
    expect(server.output()).not.toContain(secret);
    expect(server.output()).not.toContain(token);
  });

  it.each([
    [["--host", "0.0.0.0"], "--host must be a loopback address"],
    [["--port", "http"], "--port must be a port number"],
  ])("refuses %j", async (args, message) => {
    await expect(run(args)).rejects.toMatchObject({ code: 2, output: expect.stringContaining(message) });
  });
});
