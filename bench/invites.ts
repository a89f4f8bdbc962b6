// One invites() call of the C++ host (18 passes) against signing the same 18 room passes with
// livekit-server-sdk in Node: median time of each and the ratio.
// Run: npx tsx bench/invites.ts [rounds]
import { execFileSync, type ExecFileSyncOptions } from "node:child_process";
import { AccessToken } from "livekit-server-sdk";
import { seatGrants } from "../ui/rules/seats";

const rounds = Number(process.argv[2] ?? 2000);
const key = "APIbench1";
const secret = "bench-only-secret-0123456789abcdefghij";
const session = "0123456789abcdef0123456789abcdef";

function cppMedian(): number {
  const quiet: ExecFileSyncOptions = { stdio: ["ignore", "ignore", "inherit"] };
  execFileSync("cmake", ["-S", ".", "-B", "build-bench", "-DTALVANE_BENCH=ON", "-DTALVANE_TESTS=OFF"], quiet);
  execFileSync("cmake", ["--build", "build-bench", "--target", "invites_bench", "-j8"], quiet);
  const out = execFileSync("build-bench/invites_bench", [String(rounds)], { input: JSON.stringify({ key, secret }) });
  return JSON.parse(out.toString()).median_us;
}

async function signAll(): Promise<string[]> {
  const tokens: string[] = [];
  for (let seat = 0; seat < 8; seat++) {
    for (const grant of seatGrants(seat)) {
      if (!grant) continue;
      const token = new AccessToken(key, secret, { identity: `seat${seat}`, ttl: 7200 });
      token.addGrant({
        canPublish: grant.publish,
        canPublishData: false,
        canSubscribe: true,
        canUpdateOwnMetadata: true,
        room: `${session}-${grant.room}`,
        roomJoin: true,
      });
      tokens.push(await token.toJwt());
    }
  }
  return tokens;
}

async function nodeMedian(): Promise<number> {
  const micros: number[] = [];
  for (let i = 0; i < rounds + rounds / 10; i++) {
    const start = process.hrtime.bigint();
    const tokens = await signAll();
    const end = process.hrtime.bigint();
    if (tokens.length !== 18) throw new Error("expected 18 passes");
    if (i >= rounds / 10) micros.push(Number(end - start) / 1000);
  }
  micros.sort((a, b) => a - b);
  return micros[Math.floor(micros.length / 2)];
}

const cpp = cppMedian();
const node = await nodeMedian();
console.log(`rounds: ${rounds} (after ${rounds / 10} warm-up rounds each)`);
console.log(`C++ invites() (OpenSSL HMAC), 18 passes: median ${cpp.toFixed(1)} us`);
console.log(`livekit-server-sdk on Node ${process.version}, 18 passes: median ${node.toFixed(1)} us`);
console.log(`ratio (Node / C++): ${(node / cpp).toFixed(1)}x`);
