// Strong noise suppression: RNNoise, compiled to WebAssembly, run by an AudioWorklet processor
// between the microphone and the talk gate. It delays the microphone by one 10 ms frame.

import wasmUrl from "@jitsi/rnnoise-wasm/dist/rnnoise.wasm?url";
import denoiseSource from "./worklet/denoise-processor.js?raw";

export { denoiseSource };

let compiled: Promise<WebAssembly.Module> | undefined;

// The library is part of the document (a data address); compiled once per page.
function library(): Promise<WebAssembly.Module> {
  compiled ??= fetch(wasmUrl)
    .then((response) => response.arrayBuffer())
    .then((bytes) => WebAssembly.compile(bytes));
  compiled.catch(() => (compiled = undefined));
  return compiled;
}

// Loads the processor into the context and makes its node.
export async function createDenoiser(ctx: BaseAudioContext): Promise<AudioWorkletNode> {
  const [module] = await Promise.all([library(), addProcessor(ctx)]);
  return new AudioWorkletNode(ctx, "talvane-denoise", {
    numberOfInputs: 1,
    numberOfOutputs: 1,
    outputChannelCount: [1],
    channelCount: 1,
    channelCountMode: "explicit",
    processorOptions: { module },
  });
}

async function addProcessor(ctx: BaseAudioContext): Promise<void> {
  const url = URL.createObjectURL(new Blob([denoiseSource], { type: "text/javascript" }));
  try {
    await ctx.audioWorklet.addModule(url);
  } finally {
    URL.revokeObjectURL(url);
  }
}
