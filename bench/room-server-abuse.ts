// How long a normal join takes (upgrade to join response) while other clients send oversized
// offers, against the same without them. Run: npx tsx bench/room-server-abuse.ts
import { SessionDescription } from "@livekit/protocol";
import { pass } from "../tests/support/node/passes.ts";
import { spawnRoomServer } from "../tests/support/node/room-server.ts";
import { audioOffer, connectSignal } from "../tests/support/node/signal-client.ts";
import { median } from "../tests/support/node/stats.ts";

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const server = await spawnRoomServer();

async function joins(count: number): Promise<number[]> {
  const out: number[] = [];
  for (let i = 0; i < count; i += 1) {
    const started = Date.now();
    const client = await connectSignal(server.url, await pass(`normal${i}`, "normal"));
    const end = Date.now() + 60000;
    while (!client.received.some((r) => r.message?.case === "join") && Date.now() < end) await sleep(5);
    out.push(Date.now() - started);
    client.ws.close();
    await sleep(200);
  }
  return out;
}

const describe = (values: number[]) => `median ${median(values)} ms, max ${Math.max(...values)} ms over ${values.length}`;
try {
  console.log(`normal join, no other load: ${describe(await joins(10))}`);
  for (const [name, sdp] of [
    ["1,000 unbundled audio sections", audioOffer(1000, false)],
    ["2,000 bundled audio sections", audioOffer(2000, true)],
  ] as const) {
    const attacker = await connectSignal(server.url, await pass("attacker", "attack"));
    await sleep(100);
    attacker.send({ case: "offer", value: new SessionDescription({ type: "offer", sdp, id: 1 }) });
    const during = await joins(5);
    console.log(`normal join while one client offers ${name}: ${describe(during)}`);
    attacker.ws.terminate();
    await sleep(1000);
  }
} finally {
  await server.stop("SIGKILL");
}
