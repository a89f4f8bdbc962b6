// What the desktop host's web engine gives the talk gate for an audio output, with no sound
// server (the lab's Xvfb, where the engine falls back to a fake output) and with a PulseAudio
// server playing into a null sink (as a desktop with a sound server has; skipped when
// `pulseaudio` is not installed), each as the host runs and with the engine's switch
// --audio-buffer-size=128 (one render quantum):
//  - baseLatency and outputLatency of a context asking for one render quantum, and of one with
//    the platform's default hint;
//  - the gate's answer time: a route posted to the talk gate (on the session's context, a tone
//    at its input) until its report of the new output comes back, the gate's share of
//    press-to-air.
// Starts the host under Xvfb: run it in a network namespace of its own. Needs the build
// (TALVANE_BUILD_DIR, default build).
// Run: scripts/in-netns npx tsx bench/host-output.ts [posts, default 60]
import { startHost } from "../tests/support/node/host-process.ts";
import { bundle } from "../tests/support/node/pages.ts";
import { median } from "../tests/support/node/stats.ts";
import { ONE_QUANTUM, startPulse } from "./support/pulse.ts";

const posts = Number(process.argv[2] ?? 60);
const page = await bundle(new URL("./support/gate-answer-page.ts", import.meta.url).pathname, { globalName: "GateAnswer" });

interface Figures {
  hinted: { base: number; output: number };
  plain: { base: number; output: number };
  rate: number;
  answers: number[];
}

async function measure(env: NodeJS.ProcessEnv): Promise<Figures> {
  const host = await startHost({ env });
  try {
    await host.evaluate(page.script);
    return await host.evaluate<Figures>(`GateAnswer.measure(${posts})`);
  } finally {
    await host.stop();
  }
}

const ms = (value: number) => `${value.toFixed(2)} ms`;
function show(name: string, f: Figures): void {
  console.log(
    `${name}: ${f.rate} Hz; asking for one quantum (${ms((128 / 48000) * 1000)}): baseLatency ${ms(f.hinted.base)}, ` +
      `outputLatency ${ms(f.hinted.output)}; default hint: baseLatency ${ms(f.plain.base)}, outputLatency ${ms(f.plain.output)}`,
  );
  console.log(
    `  gate answer over ${f.answers.length} posts: median ${ms(median(f.answers))}, ` +
      `min ${ms(Math.min(...f.answers))}, max ${ms(Math.max(...f.answers))} (press-to-air goal ≤ 3 ms)`,
  );
}

show("host without a sound server", await measure({}));
show("host without a sound server, --audio-buffer-size=128", await measure({ QTWEBENGINE_CHROMIUM_FLAGS: `"${ONE_QUANTUM}"` }));
const pulse = await startPulse();
if (pulse) {
  try {
    show("host with a PulseAudio null sink", await measure(pulse.env));
    show(
      "host with a PulseAudio null sink, --audio-buffer-size=128",
      await measure({ ...pulse.env, QTWEBENGINE_CHROMIUM_FLAGS: `"${ONE_QUANTUM}"` }),
    );
  } finally {
    await pulse.stop();
  }
} else console.log("pulseaudio is not installed: the host with a sound server was not measured");
