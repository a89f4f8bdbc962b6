import { errorText } from "../common/errors";
import { requestMicrophone } from "./sound-source";

const INTERVAL_MS = 100;
const CAPTURE_UNAVAILABLE = "Microphone capture is unavailable in this window.";
// The meter spans 60 dB below full scale, as level meters do, so speech sits mid-scale.
const RANGE_DB = 60;

const percentOf = (peak: number) =>
  peak <= 0 ? 0 : Math.round(Math.min(100, Math.max(0, (100 * (20 * Math.log10(peak) + RANGE_DB)) / RANGE_DB)));

// A look at one microphone before joining: its peak level on a meter's scale, ten times a second, from
// its own stream and audio context, both released by stop().
export class MicCheck {
  private stopped = false;
  private stream?: MediaStream;
  private ctx?: AudioContext;
  private timer?: ReturnType<typeof setInterval>;

  constructor(deviceId: string, report: (level: number) => void, failed: (message: string) => void) {
    this.start(deviceId, report).catch((failure) => {
      if (!this.stopped) failed(errorText(failure));
      this.stop();
    });
  }

  private async start(deviceId: string, report: (level: number) => void): Promise<void> {
    if (!navigator.mediaDevices?.getUserMedia) throw new Error(CAPTURE_UNAVAILABLE);
    const stream = await requestMicrophone(deviceId);
    this.stream = stream;
    // Stopped while the microphone was being opened: it is let go at once.
    if (this.stopped) return this.stop();
    const ctx = new AudioContext();
    this.ctx = ctx;
    const meter = ctx.createAnalyser();
    meter.fftSize = 1024;
    ctx.createMediaStreamSource(stream).connect(meter);
    await ctx.resume().catch(() => undefined);
    if (this.stopped) return;
    const samples = new Float32Array(meter.fftSize);
    this.timer = setInterval(() => {
      meter.getFloatTimeDomainData(samples);
      let peak = 0;
      for (const sample of samples) peak = Math.max(peak, Math.abs(sample));
      report(percentOf(peak));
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
