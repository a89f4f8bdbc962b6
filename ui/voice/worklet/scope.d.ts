// The global scope of an AudioWorklet processor, which the processor alone sees: the main
// thread's code is checked against the DOM library instead.

interface ProcessorPort {
  // Whatever the main thread posts, structured-cloned.
  onmessage: ((event: { data: unknown }) => void) | null;
  postMessage(message: unknown): void;
}

declare class AudioWorkletProcessor {
  readonly port: ProcessorPort;
}

interface Processor extends AudioWorkletProcessor {
  process(inputs: Float32Array[][], outputs: Float32Array[][], parameters: Record<string, Float32Array>): boolean;
}

declare function registerProcessor(name: string, processor: new () => Processor): void;

// Seconds of the audio context's clock at the quantum being rendered.
declare const currentTime: number;
