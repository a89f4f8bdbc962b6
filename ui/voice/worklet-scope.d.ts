// What an AudioWorklet processor's global scope offers. The DOM library types the main thread,
// which has none of this, so the processor reaches these through this shape alone.

export interface ProcessorPort {
  onmessage: ((event: MessageEvent) => void) | null;
  postMessage(message: unknown): void;
}

export declare class AudioWorkletProcessor {
  readonly port: ProcessorPort;
}

export interface WorkletScope {
  AudioWorkletProcessor: typeof AudioWorkletProcessor;
  registerProcessor(
    name: string,
    processor: new () => AudioWorkletProcessor & {
      process(inputs: Float32Array[][], outputs: Float32Array[][], parameters: Record<string, Float32Array>): boolean;
    },
  ): void;
  // Seconds of the audio context's clock at the quantum being rendered.
  readonly currentTime: number;
}
