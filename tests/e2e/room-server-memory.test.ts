import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { pass } from "../support/node/passes.ts";
import { spawnRoomServer, type RoomServer } from "../support/node/room-server.ts";
import { heapAfterGc, HEAP_NODE_OPTIONS } from "../support/node/server-heap.ts";
import { churnRound } from "../support/node/signal-client.ts";

// Participants that have left hold no memory: after a churn of joins and leaves the room
// server's heap, after a full collection, is back where it was. The figures at a larger
// scale come from bench/room-server-churn.ts.
let server: RoomServer;
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const token = (identity: string, room: string) => pass(identity, room);

beforeAll(async () => {
  server = await spawnRoomServer({ node: HEAP_NODE_OPTIONS });
});

afterAll(() => server?.stop("SIGKILL"));

describe("room server memory", () => {
  it("returns to its starting level once the rooms are empty after a join and leave churn", { timeout: 90000 }, async () => {
    // The first round loads what every later one shares.
    await churnRound(server.url, token, 40);
    await sleep(1000);
    const start = await heapAfterGc(server);
    for (let round = 0; round < 6; round += 1) await churnRound(server.url, token, 40);
    await sleep(1000);
    const end = await heapAfterGc(server);
    expect((end - start) / (1 << 20)).toBeLessThan(4);
  });
});
