import { errorText } from "../common/errors";
import { requestMicrophone } from "./sound-source";

const INTERVAL_MS = 100;
const CAPTURE_UNAVAILABLE = "Microphone capture is unavailable in this window.";
// The meter spans 60 dB below full scale, as level meters do, so speech sits mid-scale.
const RANGE_DB = 60;
// Voice activation judges the mean power of each 128-frame quantum.
const QUANTUM = 128;
export const SILENT_DB = -100;

const percentOf = (peak: number) =>
  peak <= 0 ? 0 : Math.round(Math.min(100, Math.max(0, (100 * (20 * Math.log10(peak) + RANGE_DB)) / RANGE_DB)));

export interface MicReading {
  // The peak on a meter's scale, in percent.
  level: number;
  // The loudest quantum's mean power in dBFS, on the scale of voice activation's threshold.
  loudest: number;
}

export function readLevel(samples: Float32Array): MicReading {
  let peak = 0;
  let loudest = 0;
  for (let start = 0; start + QUANTUM <= samples.length; start += QUANTUM) {
    let sum = 0;
    for (let i = start; i < start + QUANTUM; i++) {
      const x = samples[i];
      sum += x * x;
      peak = Math.max(peak, Math.abs(x));
    }
    loudest = Math.max(loudest, sum / QUANTUM);
  }
  return { level: percentOf(peak), loudest: loudest > 0 ? Math.max(SILENT_DB, 10 * Math.log10(loudest)) : SILENT_DB };
}

// The microphone to open, as the session would open it.
export interface MicSource {
  deviceId: string;
  noiseSuppression: boolean;
}

// A look at one microphone: its level ten times a second, either from a stream and audio
// context of its own (before joining), both released by stop(), or from a meter the live
// session already feeds.
export class MicCheck {
  private stopped = false;
  private stream?: MediaStream;
  private ctx?: AudioContext;
  private timer?: ReturnType<typeof setInterval>;

  constructor(source: MicSource | AnalyserNode, report: (reading: MicReading) => void, failed: (message: string) => void) {
    if (source instanceof AnalyserNode) {
      this.watch(source, report);
      return;
    }
    this.start(source, report).catch((failure) => {
      if (!this.stopped) failed(errorText(failure));
      this.stop();
    });
  }

  private async start({ deviceId, noiseSuppression }: MicSource, report: (reading: MicReading) => void): Promise<void> {
    if (!navigator.mediaDevices?.getUserMedia) throw new Error(CAPTURE_UNAVAILABLE);
    const stream = await requestMicrophone(deviceId, noiseSuppression);
    this.stream = stream;
    // Stopped while the microphone was being opened: it is let go at once.
    if (this.stopped) return this.stop();
    const ctx = new AudioContext();
    this.ctx = ctx;
    const meter = ctx.createAnalyser();
    meter.fftSize = 2048;
    ctx.createMediaStreamSource(stream).connect(meter);
    await ctx.resume().catch(() => undefined);
    if (this.stopped) return;
    this.watch(meter, report);
  }

  private watch(meter: AnalyserNode, report: (reading: MicReading) => void): void {
    const samples = new Float32Array(meter.fftSize);
    this.timer = setInterval(() => {
      meter.getFloatTimeDomainData(samples);
      report(readLevel(samples));
    }, INTERVAL_MS);
  }

  stop(): void {
    this.stopped = true;
    clearInterval(this.timer);
    this.stream?.getTracks().forEach((track) => track.stop());
    this.ctx?.close().catch(() => undefined);
    this.ctx = undefined;
  }
}
