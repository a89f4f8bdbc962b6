import { createContext, runInContext } from "node:vm";

// A minimal AudioWorkletGlobalScope for running processor source in Node: our own
// registerProcessor, an AudioWorkletProcessor base with a port, and a clock the test drives.

export const QUANTUM = 128;

interface ProcessorPort {
  onmessage: ((event: { data: unknown }) => void) | null;
  postMessage(message: unknown): void;
}

interface Processor {
  port: ProcessorPort;
  process(inputs: Float32Array[][], outputs: Float32Array[][], parameters: Record<string, Float32Array>): boolean;
}

type ProcessorClass = new (options: unknown) => Processor;

export interface NodeShape {
  numberOfInputs: number;
  numberOfOutputs: number;
  outputChannelCount: number[];
}

export class FakeWorkletScope {
  readonly sampleRate: number;
  readonly processors = new Map<string, ProcessorClass>();
  private frame = 0;
  private nextPort: ProcessorPort | null = null;
  private readonly global: Record<string, unknown>;
  private readonly realmFloats: typeof Float32Array;

  constructor(source: string, sampleRate = 48000) {
    this.sampleRate = sampleRate;
    // As on the platform, a processor can only be made by its node, which supplies the port.
    const takePort = (): ProcessorPort => {
      const port = this.nextPort;
      if (!port) throw new TypeError("Illegal constructor");
      this.nextPort = null;
      return port;
    };
    class AudioWorkletProcessor {
      readonly port: ProcessorPort = takePort();
    }
    this.global = {
      AudioWorkletProcessor,
      registerProcessor: (name: string, processor: ProcessorClass) => {
        if (this.processors.has(name)) throw new Error(`Processor "${name}" is already registered`);
        this.processors.set(name, processor);
      },
      currentTime: 0,
      currentFrame: 0,
      sampleRate,
    };
    createContext(this.global);
    this.realmFloats = runInContext("Float32Array", this.global);
    runInContext(source, this.global);
  }

  // The context time of the quantum about to be rendered.
  get currentTime(): number {
    return this.frame / this.sampleRate;
  }

  // Sample buffers of the scope's own realm, as the platform hands the processor.
  floats(length = QUANTUM): Float32Array {
    return new this.realmFloats(length);
  }

  createNode(name: string, shape: NodeShape): FakeNode {
    const processor = this.processors.get(name);
    if (!processor) throw new Error(`No processor "${name}"`);
    // The platform refuses a node whose channel counts do not match its outputs.
    if (shape.outputChannelCount.length !== shape.numberOfOutputs) throw new RangeError("outputChannelCount");
    return new FakeNode(this, processor, shape);
  }

  /** @internal */
  makeProcessor(processor: ProcessorClass, port: ProcessorPort): Processor {
    this.nextPort = port;
    try {
      return new processor({});
    } finally {
      this.nextPort = null;
    }
  }

  /** @internal */
  advance(frames: number): void {
    this.frame += frames;
    this.global.currentFrame = this.frame;
    this.global.currentTime = this.frame / this.sampleRate;
  }
}

// One processor instance and the main thread's end of its port.
export class FakeNode {
  // Everything the processor posted, in order.
  readonly posted: unknown[] = [];
  alive = true;
  private readonly processor: Processor;

  constructor(
    private readonly scope: FakeWorkletScope,
    processor: ProcessorClass,
    private readonly shape: NodeShape,
  ) {
    const port: ProcessorPort = {
      onmessage: null,
      postMessage: (message) => this.posted.push(structuredClone(message)),
    };
    this.processor = scope.makeProcessor(processor, port);
  }

  // Delivers a main-thread message between two quanta.
  post(message: unknown): void {
    this.processor.port.onmessage?.({ data: structuredClone(message) });
  }

  // Renders one quantum with the given mono input (null: nothing connected) and moves the
  // clock on by one quantum. Outputs arrive zeroed, as the platform hands them over.
  render(input: Float32Array | null): Float32Array[][] {
    const inputs = [input ? [input] : []];
    for (let i = 1; i < this.shape.numberOfInputs; i++) inputs.push([]);
    const outputs = this.shape.outputChannelCount.map((channels) => Array.from({ length: channels }, () => this.scope.floats()));
    this.process(inputs, outputs);
    return outputs;
  }

  // One quantum over caller-owned buffers (not zeroed here), for measuring without allocation.
  process(inputs: Float32Array[][], outputs: Float32Array[][]): void {
    this.alive = this.processor.process(inputs, outputs, {}) === true;
    this.scope.advance(QUANTUM);
  }
}
