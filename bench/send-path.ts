// What the send path between the microphone and the encoder costs, without any network. The
// fake microphone plays a 0.4 s burst every 2 s; each tone onset is timed from the capture to
//  - the track the send path hands to the encoder, in the desktop host (the built talvane under
//    Xvfb, its page driven over DevTools) and in Debian's Chromium;
//  - the track received when the page sends to itself over a direct peer connection, in
//    Chromium only: the host's engine gathers no ICE candidate in a namespace without a route.
// The send paths:
//  - raw: the microphone's own track;
//  - gain: through Web Audio (source, level, stream destination) on the session's context;
//  - gate: the same with the talk gate on the squad route, as the session sends;
//  - gate-default-hint: the same on a context with the platform's default latency hint;
//  - frames: the microphone's raw frames (MediaStreamTrackProcessor), each copied into a
//    generated track (MediaStreamTrackGenerator): what a gate on raw frames would cost at least;
//  - encoded: the microphone's own track, its encoded frames passed on by a worker (the least
//    that gating frames per sender would cost; over the connection only).
// Variants take turns within each round. Starts the host under Xvfb: run it in a network
// namespace of its own. Needs the build (TALVANE_BUILD_DIR, default build).
// Run: scripts/in-netns npx tsx bench/send-path.ts [rounds, default 3]
import { MEDIA_FLAGS, servePage } from "../tests/support/node/chromium.ts";
import { startHost } from "../tests/support/node/host-process.ts";
import { launchLabBrowser, toneWav } from "../tests/support/node/lab-browser.ts";
import { bundle, scriptPage } from "../tests/support/node/pages.ts";
import { median } from "../tests/support/node/stats.ts";
import { describeMs } from "./support/lab.ts";
import type { Variant } from "./support/send-path-page.ts";

const rounds = Number(process.argv[2] ?? 3);
const TRACK_MS = 14000;
const LOOPBACK_MS = 14000;
const ON_TRACK: Variant[] = ["raw", "gain", "gate", "gate-default-hint", "frames"];
const OVER_CONNECTION: Variant[] = ["raw", "gate", "gate-default-hint", "frames", "encoded"];

const wav = toneWav(0.4, 1.6, 5);
const page = await bundle(new URL("./support/send-path-page.ts", import.meta.url).pathname, { globalName: "SendPath" });
type Figures = Map<Variant, number[]>;

async function run(
  evaluate: (expression: string) => Promise<number[]>,
  variants: Variant[],
  how: "measureTrack" | "measureLoopback",
  ms: number,
): Promise<Figures> {
  const figures: Figures = new Map(variants.map((v) => [v, []]));
  for (let round = 0; round < rounds; round += 1)
    for (const variant of round % 2 ? [...variants].reverse() : variants)
      figures.get(variant)!.push(...(await evaluate(`SendPath.${how}(${JSON.stringify(variant)}, ${ms})`)));
  return figures;
}

const browser = await launchLabBrowser(wav);
const served = await servePage(scriptPage(page));
let chromiumTrack: Figures;
let chromiumLoopback: Figures;
try {
  const tab = await (await browser.newContext()).newPage();
  await tab.goto(`${served.origin}/`);
  const evaluate = (expression: string) => tab.evaluate<number[]>(expression);
  chromiumTrack = await run(evaluate, ON_TRACK, "measureTrack", TRACK_MS);
  chromiumLoopback = await run(evaluate, OVER_CONNECTION, "measureLoopback", LOOPBACK_MS);
} finally {
  await browser.close();
  await served.close();
}

const flags = [...MEDIA_FLAGS, `--use-file-for-fake-audio-capture=${wav}`];
const host = await startHost({ env: { QTWEBENGINE_CHROMIUM_FLAGS: flags.map((flag) => `"${flag}"`).join(" ") } });
let hostTrack: Figures;
try {
  await host.evaluate(page.script);
  hostTrack = await run((expression) => host.evaluate<number[]>(expression), ON_TRACK, "measureTrack", TRACK_MS);
} finally {
  await host.stop();
}

const over = (figures: Figures, variant: Variant) =>
  `${(median(figures.get(variant)!) - median(figures.get("raw")!)).toFixed(1)} ms`;
console.log("capture to the track handed to the encoder:");
for (const variant of ON_TRACK)
  console.log(
    `  ${variant}: host ${describeMs(hostTrack.get(variant)!)}; Chromium ${describeMs(chromiumTrack.get(variant)!)}; ` +
      `over raw (medians) host ${over(hostTrack, variant)}, Chromium ${over(chromiumTrack, variant)}`,
  );
console.log("capture to the track received over a direct peer connection, Chromium:");
for (const variant of OVER_CONNECTION)
  console.log(
    `  ${variant}: ${describeMs(chromiumLoopback.get(variant)!)}; over raw (medians) ${over(chromiumLoopback, variant)}`,
  );
