import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startNetnsLab, type NetnsLab } from "../../support/node/netns-lab.ts";
import { until } from "../../support/node/until.ts";

// The lab is for this machine only: during a whole session (join, publish, hear, leave)
// LiveKit's server with the lab's configuration may send to loopback and to the namespace's
// own address, and to nothing else, not even a name server. strace records the destination of
// every connect and send.
type Lab = typeof import("../../support/page/room-client.ts");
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

describe("the lab's room server on a machine with no way out", () => {
  it("reaches nothing but loopback and its own address during a whole session", async () => {
    const sam = await lab.page("Sam", "squad");
    const alex = await lab.page("Alex", "squad");
    await sam.evaluate(() => window.Lab.publish());
    const heard = await until(
      () => alex.evaluate(() => window.Lab.peaks()),
      (peaks) => (peaks["Sam"] ?? 0) > 0.05,
      30000,
    );
    expect(heard["Sam"]).toBeGreaterThan(0.05);
    await sam.context().close();
    await alex.context().close();
    // The server has seen both leave, and so has run its whole session.
    await until(
      () => lab.output(),
      (output) => (output.match(/participant closing/g) ?? []).length >= 2,
      30000,
    );
    await lab.stopServer();

    expect(lab.destinations().length).toBeGreaterThan(0);
    expect(lab.outside()).toEqual([]);
  });
});
