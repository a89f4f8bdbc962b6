// The strong noise suppressor in Debian's Chromium: what a second of microphone costs on the audio
// thread, rendered offline through the suppressor and, as the peer, through a worklet that only
// copies (the same AudioWorklet path with no work), taking turns; and the delay it adds.
// Run: npx tsx bench/denoise.ts [rounds]
import { LAB_ORIGIN, launchChromium, openDocument } from "../tests/support/node/chromium";
import { median } from "../tests/support/node/stats";
import { bundle, pageScript, scriptPage } from "../tests/support/node/pages";

const rounds = Number(process.argv[2] ?? 15);
const SECONDS = 20;

const browser = await launchChromium();
try {
  const page = await browser.newPage();
  // tsx names the functions it compiles with a helper the page lacks.
  const init = "window.__name = (f) => f;";
  await openDocument(page, LAB_ORIGIN, "/", scriptPage(await bundle(pageScript("denoise.ts"), { globalName: "Denoise" }), init));
  const copy = `registerProcessor("copy", class extends AudioWorkletProcessor {
    process(inputs, outputs) { const input = inputs[0][0]; if (input) outputs[0][0].set(input); return true; }
  });`;
  const render = (kind: "denoise" | "copy") =>
    page.evaluate(
      async ([kind, seconds, copy]) => {
        const rate = 48000;
        const ctx = new OfflineAudioContext(1, seconds * rate, rate);
        const buffer = ctx.createBuffer(1, seconds * rate, rate);
        const samples = buffer.getChannelData(0);
        let seed = 7;
        let low = 0;
        for (let i = 0; i < samples.length; i++) {
          seed = (seed * 1664525 + 1013904223) >>> 0;
          low += 0.05 * (seed / 2 ** 31 - 1 - low);
          const t = i / rate;
          samples[i] = 0.08 * low + (t % 1 < 0.5 ? 0.2 * Math.sin(2 * Math.PI * 200 * t) : 0);
        }
        const source = ctx.createBufferSource();
        source.buffer = buffer;
        let node: AudioNode;
        if (kind === "denoise") node = await (window as any).Denoise.createDenoiser(ctx);
        else {
          const url = URL.createObjectURL(new Blob([copy], { type: "text/javascript" }));
          await ctx.audioWorklet.addModule(url);
          node = new AudioWorkletNode(ctx, "copy", { outputChannelCount: [1] });
        }
        source.connect(node).connect(ctx.destination);
        source.start();
        const started = performance.now();
        const out = (await ctx.startRendering()).getChannelData(0);
        return { ms: performance.now() - started, delay: out.findIndex((x) => x !== 0) - samples.findIndex((x) => x !== 0) };
      },
      [kind, SECONDS, copy] as const,
    );
  const denoise: number[] = [];
  const copying: number[] = [];
  let delay = 0;
  for (let round = 0; round < rounds; round++) {
    const d = await render("denoise");
    const c = await render("copy");
    denoise.push(d.ms / SECONDS);
    copying.push(c.ms / SECONDS);
    delay = d.delay - c.delay;
  }
  const quantaPerSecond = 48000 / 128;
  const line = (name: string, ms: number[]) =>
    `${name.padEnd(28)} ${median(ms).toFixed(2).padStart(7)} ms per second of audio  ${((median(ms) * 1000) / quantaPerSecond).toFixed(1).padStart(6)} us per 128-frame quantum`;
  console.log(`Chromium offline rendering, ${rounds} rounds of ${SECONDS} s each, medians`);
  console.log(line("suppressor (RNNoise)", denoise));
  console.log(line("copying worklet (peer)", copying));
  console.log(`ratio                        ${(median(denoise) / median(copying)).toFixed(2)}x`);
  console.log(`added delay                  ${delay} frames = ${((delay / 48000) * 1000).toFixed(1)} ms`);
} finally {
  await browser.close();
}
