import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startNetnsLab, type NetnsLab } from "../support/node/netns-lab.ts";

// The lab is for this machine only: during a whole session (join, publish, hear, leave) the
// room server may send to loopback and to the namespace's own address, and to nothing else,
// not even a name server. strace records the destination of every connect and send.
type Lab = typeof import("../support/page/room-client.ts");
declare global {
  interface Window {
    Lab: Lab;
  }
}

let lab: NetnsLab;

beforeAll(async () => {
  lab = await startNetnsLab({ trace: true });
});

afterAll(() => lab?.close());

describe("lab room server on a machine with no way out", () => {
  it("reaches nothing but loopback and its own address during a whole session", async () => {
    const sam = await lab.page("Sam", "squad");
    const alex = await lab.page("Alex", "squad");
    await sam.evaluate(() => window.Lab.publish());
    let heard = 0;
    for (let i = 0; i < 60 && heard < 0.05; i += 1) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      heard = Math.max(heard, (await alex.evaluate(() => window.Lab.peaks()))["Sam"] ?? 0);
    }
    expect(heard).toBeGreaterThan(0.05);
    await sam.close();
    await alex.close();
    // Long enough for any lookup started by the session to be tried.
    await new Promise((resolve) => setTimeout(resolve, 2000));
    await lab.stopServer();

    expect(lab.destinations().length).toBeGreaterThan(0);
    expect(lab.outside()).toEqual([]);
  });
});
