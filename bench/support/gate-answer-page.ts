// Page side of bench/host-output.ts: what the engine's audio output gives a context, and how
// long the talk gate, on the session's context with a tone at its input, takes to answer a
// route with its report of the new output.
import { createGate, loadGate } from "../../ui/voice/gate";
import { startTone } from "../../ui/voice/sound-source";

const QUANTUM_HINT = 128 / 48000;

async function latencies(options: AudioContextOptions) {
  const ctx = new AudioContext(options);
  await ctx.resume();
  // outputLatency is known once the output runs.
  await new Promise((r) => setTimeout(r, 300));
  const figures = { base: ctx.baseLatency * 1000, output: ctx.outputLatency * 1000, rate: ctx.sampleRate };
  await ctx.close();
  return figures;
}

export async function measure(posts: number) {
  const hinted = await latencies({ sampleRate: 48000, latencyHint: QUANTUM_HINT });
  const plain = await latencies({ sampleRate: 48000 });
  const ctx = new AudioContext({ sampleRate: 48000, latencyHint: QUANTUM_HINT });
  await ctx.resume();
  await loadGate(ctx);
  const gate = createGate(ctx);
  startTone(ctx, gate);
  let report: (target: unknown) => void = () => undefined;
  gate.port.onmessage = (event: MessageEvent) => report(event.data);
  const answer = (route: number) =>
    new Promise<number>((resolve) => {
      const start = performance.now();
      report = (target) => target === route && resolve(performance.now() - start);
      gate.port.postMessage({ route });
    });
  const answers: number[] = [];
  for (let k = 0; k < posts; k += 1) {
    answers.push(await answer(1));
    await answer(-1);
    await new Promise((r) => setTimeout(r, 20 + Math.random() * 30));
  }
  await ctx.close();
  return { hinted, plain, rate: hinted.rate, answers };
}
