import { closeSync, openSync, readFileSync, readSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startHost, type Host } from "../../support/node/host-process";
import { until } from "../../support/node/until";

// What the host process keeps of a project secret once an invites call is done.
let host: Host;
beforeAll(async () => {
  host = await startHost();
});
afterAll(async () => {
  await host?.stop();
});

// Made in the page from this recipe, so the secret itself never travels through DevTools.
const RECIPE = `Array.from({ length: 48 }, (_, i) => String.fromCharCode(97 + ((i * 7 + 3) % 26))).join("")`;
const secret = Array.from({ length: 48 }, (_, i) => String.fromCharCode(97 + ((i * 7 + 3) % 26))).join("");

// Where the secret's bytes lie in the process's writable memory, in UTF-8 and UTF-16.
function findSecret(pid: number): string[] {
  const needles = [Buffer.from(secret, "utf8"), Buffer.from(secret, "utf16le")];
  const found: string[] = [];
  const mem = openSync(`/proc/${pid}/mem`, "r");
  try {
    for (const line of readFileSync(`/proc/${pid}/maps`, "utf8").split("\n")) {
      const [range, perms, , , , path = ""] = line.trim().split(/\s+/);
      if (!range || !perms.startsWith("rw")) continue;
      const [start, end] = range.split("-").map((h) => BigInt(`0x${h}`));
      const size = Number(end - start);
      if (size > 1 << 30) continue;
      const bytes = Buffer.alloc(size);
      try {
        readSync(mem, bytes, 0, size, start);
      } catch {
        continue;
      }
      for (const needle of needles) {
        for (let at = bytes.indexOf(needle); at >= 0; at = bytes.indexOf(needle, at + 1)) {
          found.push(`${path || "anonymous"} +0x${at.toString(16)} (${needle.length === secret.length ? "UTF-8" : "UTF-16"})`);
        }
      }
    }
  } finally {
    closeSync(mem);
  }
  return found;
}

describe("the project secret", () => {
  it("is gone from the host's memory once the invites call has answered", async () => {
    const count = await host.evaluate(
      `window.__TALVANE__.invoke("invites", { key: "APIdevkey01", secret: ${RECIPE} }).then((entries) => entries.length)`,
    );
    expect(count).toBe(8);
    // The last copies go when the channel lets go of the call's message, soon after the answer;
    // a copy kept for good is there at the deadline too.
    expect(
      await until(
        () => findSecret(host.process.pid!),
        (found) => found.length === 0,
        30000,
      ),
    ).toEqual([]);
  });
});
