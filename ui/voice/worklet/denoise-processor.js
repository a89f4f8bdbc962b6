// Strong noise suppression on the audio thread: RNNoise on 10 ms frames, played one frame late.
const FRAME = 480;
// RNNoise works on samples at the scale of 16-bit audio.
const SCALE = 32768;

class Denoise extends AudioWorkletProcessor {
  /** @param {{ processorOptions: { module: WebAssembly.Module } }} options */
  constructor(options) {
    super();
    /** @type {WebAssembly.Memory | undefined} */
    let memory;
    // The two functions the compiled library asks of its host: grow the heap, copy within it.
    const imports = {
      a: {
        /** @param {number} size */
        a: (size) => {
          try {
            memory?.grow((size - memory.buffer.byteLength + 65535) >>> 16);
            return 1;
          } catch {
            return 0;
          }
        },
        /** @param {number} dest @param {number} src @param {number} count */
        b: (dest, src, count) => {
          if (memory) new Uint8Array(memory.buffer).copyWithin(dest, src, src + count);
        },
      },
    };
    const library = /** @type {DenoiseExports} */ (new WebAssembly.Instance(options.processorOptions.module, imports).exports);
    memory = library.c;
    library.d();
    this.memory = memory;
    this.processFrame = library.j;
    this.state = library.f(0);
    this.input = library.g(FRAME * 4);
    this.output = library.g(FRAME * 4);
    // The frame being filled from the input, and the frame last cleaned, being played out.
    this.pending = new Float32Array(FRAME);
    this.cleaned = new Float32Array(FRAME);
    this.at = 0;
  }

  /**
   * @param {Float32Array[][]} inputs
   * @param {Float32Array[][]} outputs
   */
  process(inputs, outputs) {
    const input = inputs[0] && inputs[0][0];
    const out = outputs[0][0];
    for (let i = 0; i < out.length; i++) {
      out[i] = this.cleaned[this.at];
      this.pending[this.at] = input ? input[i] * SCALE : 0;
      if (++this.at === FRAME) {
        this.clean();
        this.at = 0;
      }
    }
    return true;
  }

  clean() {
    // The heap may have grown since the last frame, which replaces its buffer.
    new Float32Array(this.memory.buffer).set(this.pending, this.input >> 2);
    this.processFrame(this.state, this.output, this.input);
    const heap = new Float32Array(this.memory.buffer, this.output, FRAME);
    for (let i = 0; i < FRAME; i++) this.cleaned[i] = heap[i] / SCALE;
  }
}

registerProcessor("talvane-denoise", Denoise);
