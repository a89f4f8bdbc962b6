// Lab join times, in a private network namespace (LiveKit's Rust client needs an address
// besides loopback): the console from "Join with mic" to "Live" (three rooms), one room with
// livekit-client in Chromium, and one room with the Rust client (@livekit/rtc-node).
// Run: npx tsx bench/room-server-join.ts [room server start script, default lab/room-server/main.ts]
import { resolve } from "node:path";
import { buildDir } from "../tests/support/node/host-process.ts";
import { startNetnsLab } from "../tests/support/node/netns-lab.ts";
import { LAB_ORIGIN } from "../tests/support/node/chromium.ts";
import { pass } from "../tests/support/node/passes.ts";
import { startRustClient } from "../tests/support/node/rtc-node-driver.ts";
import { median } from "../tests/support/node/stats.ts";

const describe = (values: number[]) =>
  values.length
    ? `median ${median(values).toFixed(0)} ms, min ${Math.min(...values).toFixed(0)} ms, max ${Math.max(...values).toFixed(0)} ms over ${values.length}`
    : "none";

const lab = await startNetnsLab({ port: 17880, main: process.argv[2] });
const seats = lab.netns.spawn(resolve(buildDir(), "talvane-lab"), [], { detached: true, stdio: ["ignore", "pipe", "pipe"] });
await new Promise<void>((done) => seats.stderr!.on("data", (chunk: Buffer) => chunk.toString().includes("console at") && done()));
try {
  const consoleJoins: number[] = [];
  for (const seat of [0, 1, 2, 3, 4]) {
    const page = await (await lab.browser.newContext()).newPage();
    await page.goto(`${LAB_ORIGIN}/`);
    await page.getByLabel("Player", { exact: true }).selectOption(String(seat));
    const started = Date.now();
    await page.getByRole("button", { name: "Join with mic" }).click();
    await page.getByText("Browser · Live").waitFor({ timeout: 20000 });
    consoleJoins.push(Date.now() - started);
    await page.context().close();
  }
  console.log(`console join ("Join with mic" to "Live", three rooms): ${describe(consoleJoins)}`);

  const pageJoins: number[] = [];
  for (let i = 0; i < 10; i += 1) {
    const started = Date.now();
    const page = await lab.page(`page${i}`, "bench");
    pageJoins.push(Date.now() - started);
    await page.context().close();
  }
  console.log(`one room, livekit-client in Chromium (page load included): ${describe(pageJoins)}`);

  const rustJoins: number[] = [];
  const refusals = new Set<string>();
  for (let i = 0; i < 5; i += 1) {
    const client = startRustClient(lab.netns);
    const token = await pass(`rust${i}`, "bench");
    // Answered once the client's process has started, which is not part of the join.
    await client.remote();
    const started = Date.now();
    await client.join(lab.roomUrl, token).then(
      () => rustJoins.push(Date.now() - started),
      (error: Error) => refusals.add(error.message),
    );
    await client.kill();
  }
  console.log(
    `one room, LiveKit's Rust client: ${describe(rustJoins)}${refusals.size ? `; failed: ${[...refusals].join("; ")}` : ""}`,
  );
} finally {
  process.kill(-seats.pid!, "SIGKILL");
  await lab.close();
}
