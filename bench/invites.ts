// One invites() call of the C++ host (18 passes) against signing the same 18 room passes with
// livekit-server-sdk in Node: median time of each and the ratio. The two take turns in chunks, so a
// shared machine's changing speed falls on both; the ratio is the median of the chunks' ratios.
// Run: npx tsx bench/invites.ts [rounds]
import { execFileSync, type ExecFileSyncOptions } from "node:child_process";
import { AccessToken } from "livekit-server-sdk";
import { seatGrants } from "../ui/rules/seats";
import { hostSeatGrant } from "../tests/support/node/passes";
import { median } from "../tests/support/node/stats";

const rounds = Number(process.argv[2] ?? 2000);
const key = "APIbench1";
const secret = "bench-only-secret-0123456789abcdefghij";
const session = "0123456789abcdef0123456789abcdef";

const CHUNKS = 10;

function buildCpp(): void {
  const quiet: ExecFileSyncOptions = { stdio: ["ignore", "ignore", "inherit"] };
  execFileSync("cmake", ["-S", ".", "-B", "build-bench", "-DTALVANE_BENCH=ON", "-DTALVANE_TESTS=OFF"], quiet);
  execFileSync("cmake", ["--build", "build-bench", "--target", "invites_bench", "-j8"], quiet);
}

function cppMedian(chunkRounds: number): number {
  const out = execFileSync("build-bench/invites_bench", [String(chunkRounds)], { input: JSON.stringify({ key, secret }) });
  return JSON.parse(out.toString()).median_us;
}

async function signAll(): Promise<string[]> {
  const tokens: string[] = [];
  for (let seat = 0; seat < 8; seat++) {
    for (const grant of seatGrants(seat)) {
      if (!grant) continue;
      const token = new AccessToken(key, secret, { identity: `seat${seat}`, ttl: 7200 });
      token.addGrant(hostSeatGrant(session, grant));
      tokens.push(await token.toJwt());
    }
  }
  return tokens;
}

async function nodeMedian(chunkRounds: number): Promise<number> {
  const micros: number[] = [];
  for (let i = 0; i < chunkRounds + chunkRounds / 10; i++) {
    const start = process.hrtime.bigint();
    const tokens = await signAll();
    const end = process.hrtime.bigint();
    if (tokens.length !== 18) throw new Error("expected 18 passes");
    if (i >= chunkRounds / 10) micros.push(Number(end - start) / 1000);
  }
  return median(micros);
}

buildCpp();
const chunkRounds = Math.max(10, Math.round(rounds / CHUNKS));
const cpp: number[] = [];
const node: number[] = [];
for (let chunk = 0; chunk < CHUNKS; chunk++) {
  cpp.push(cppMedian(chunkRounds));
  node.push(await nodeMedian(chunkRounds));
}
const ratios = cpp.map((micros, i) => node[i] / micros).sort((a, b) => a - b);
console.log(`${CHUNKS} chunks of ${chunkRounds} rounds each side, taking turns (after ${chunkRounds / 10} warm-up rounds each)`);
console.log(`C++ invites() (OpenSSL), 18 passes: median ${median(cpp).toFixed(1)} us`);
console.log(`livekit-server-sdk on Node ${process.version}, 18 passes: median ${median(node).toFixed(1)} us`);
console.log(
  `ratio (Node / C++): ${median(ratios).toFixed(1)}x (chunks from ${ratios[0].toFixed(1)}x to ${ratios[ratios.length - 1].toFixed(1)}x)`,
);
