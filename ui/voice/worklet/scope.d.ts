// The global scope of an AudioWorklet processor, which the processor alone sees: the main
// thread's code is checked against the DOM library instead.

interface ProcessorPort {
  // Whatever the main thread posts, structured-cloned.
  onmessage: ((event: { data: any }) => void) | null;
  postMessage(message: unknown): void;
}

declare class AudioWorkletProcessor {
  readonly port: ProcessorPort;
}

interface Processor extends AudioWorkletProcessor {
  process(inputs: Float32Array[][], outputs: Float32Array[][], parameters: Record<string, Float32Array>): boolean;
}

declare function registerProcessor(name: string, processor: new (options: any) => Processor): void;

// Seconds of the audio context's clock at the quantum being rendered.
declare const currentTime: number;

// What the noise suppressor uses of WebAssembly, with the compiled library's exports by the
// names its build gave them.
declare namespace WebAssembly {
  class Module {}
  class Memory {
    readonly buffer: ArrayBuffer;
    grow(pages: number): number;
  }
  class Instance {
    constructor(module: Module, imports: Record<string, Record<string, unknown>>);
    readonly exports: unknown;
  }
}

interface DenoiseExports {
  // the heap
  c: WebAssembly.Memory;
  // static constructors
  d(): void;
  // rnnoise_create(model): state
  f(model: number): number;
  // malloc(bytes): pointer
  g(bytes: number): number;
  // rnnoise_process_frame(state, out, in): voice probability
  j(state: number, out: number, input: number): number;
}
