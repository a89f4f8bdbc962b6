// Room server memory over a join and leave churn: resident size and V8 heap (after a full
// collection) at the start, after a warm-up round, and once the rooms are empty again.
// Run: npx tsx bench/room-server-churn.ts [rounds, default 10] [clients per round, default 200]
import { pass } from "../tests/support/node/passes.ts";
import { residentBytes } from "../tests/support/node/proc.ts";
import { spawnRoomServer } from "../tests/support/node/room-server.ts";
import { heapAfterGc, HEAP_NODE_OPTIONS } from "../tests/support/node/server-heap.ts";
import { churnRound } from "../tests/support/node/signal-client.ts";

const rounds = Number(process.argv[2] ?? 10);
const perRound = Number(process.argv[3] ?? 200);
const mib = (bytes: number) => `${(bytes / (1 << 20)).toFixed(1)} MiB`;
const server = await spawnRoomServer({ node: HEAP_NODE_OPTIONS });
const report = async (when: string) =>
  console.log(`${when}: resident ${mib(residentBytes(server.pid))}, heap after GC ${mib(await heapAfterGc(server))}`);
try {
  await report("started");
  await churnRound(server.url, (identity, room) => pass(identity, room), perRound);
  await report("after one round");
  const started = Date.now();
  for (let round = 1; round < rounds; round += 1)
    await churnRound(server.url, (identity, room) => pass(identity, room), perRound);
  await new Promise((resolve) => setTimeout(resolve, 2000));
  await report(
    `after ${rounds} rounds of ${perRound} clients joining and leaving (${((Date.now() - started) / 1000).toFixed(0)} s), rooms empty`,
  );
} finally {
  await server.stop("SIGKILL");
}
