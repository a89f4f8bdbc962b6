// The invoke bridge given a huge argument, for each build directory given (default: build):
// the time to the refusal of a `bindings` call whose `keys` is a 100 MiB text instead of a list,
// and of a `local_lab` call made right behind it (the window's thread is free again once that
// one is answered), with the refusal's length; beside the same two calls with a 40-character text.
// Run: scripts/in-netns npx tsx bench/host-arguments.ts [build-dir ...]   (e.g. a build of the parent commit first)
import { startHost } from "../tests/support/node/host-process";

const MEASURE = (size: string) => `(async () => {
  const started = performance.now();
  const text = (answer) => String(answer.value ?? answer.error);
  const huge = __TALVANE__.invoke("bindings", { keys: "F".repeat(${size}), mouse: false }).then((value) => ({ value }), (error) => ({ error }));
  const next = __TALVANE__.invoke("local_lab", {}).then((value) => ({ value }), (error) => ({ error }));
  const first = await huge;
  const firstMs = performance.now() - started;
  await next;
  return { firstMs, nextMs: performance.now() - started, length: text(first).length };
})()`;

for (const dir of process.argv.slice(2).length ? process.argv.slice(2) : ["build"]) {
  process.env.TALVANE_BUILD_DIR = dir;
  const host = await startHost();
  try {
    console.log(`\n${dir}/talvane`);
    for (const [label, size] of [
      ["40 characters", "40"],
      ["100 MiB", "100 * 1024 * 1024"],
    ]) {
      const { firstMs, nextMs, length } = await host.evaluate<{ firstMs: number; nextMs: number; length: number }>(MEASURE(size));
      console.log(
        `  message of ${label}: answered in ${firstMs.toFixed(1)} ms (${length} characters), ` +
          `the call behind it in ${nextMs.toFixed(1)} ms`,
      );
    }
  } finally {
    await host.stop();
  }
}
