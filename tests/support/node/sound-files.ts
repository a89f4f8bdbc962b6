// Sounds for fake capture, as 16-bit mono PCM files at 48 kHz (fake capture loops a file).
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const RATE = 48000;

export function wavFile(samples: Float32Array, name = "sound.wav"): string {
  const pcm = Int16Array.from(samples, (x) => Math.round(Math.max(-1, Math.min(1, x)) * 32767));
  const data = Buffer.from(pcm.buffer);
  const header = Buffer.alloc(44);
  header.write("RIFF", 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write("WAVEfmt ", 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(RATE, 24);
  header.writeUInt32LE(RATE * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36);
  header.writeUInt32LE(data.length, 40);
  const path = join(mkdtempSync(join(tmpdir(), "sound-")), name);
  writeFileSync(path, Buffer.concat([header, data]));
  return path;
}

// A repeatable noise source, so every run captures the same sound.
function noise(seed: number): () => number {
  let state = seed;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 31 - 1;
  };
}

const dbfs = (db: number) => 10 ** (db / 20);

// Fan hiss with key clicks: `seconds` of noise at `fanDb` with a click every `every` seconds,
// each a sharp 4 ms burst whose peak is `clickDb`.
export function typingSamples(seconds = 10, { fanDb = -52, clickDb = -16, every = 0.25 } = {}): Float32Array {
  const samples = new Float32Array(seconds * RATE);
  const random = noise(7);
  const fan = dbfs(fanDb) * Math.sqrt(3);
  for (let i = 0; i < samples.length; i++) samples[i] = fan * random();
  const click = dbfs(clickDb);
  for (let at = 0.05; at < seconds; at += every) {
    const start = Math.round(at * RATE);
    for (let k = 0; k < 0.004 * RATE && start + k < samples.length; k++)
      samples[start + k] += click * Math.exp(-k / (0.0004 * RATE)) * random();
  }
  return samples;
}

// Voiced bursts standing in for speech: `burst` seconds of a 220 Hz tone with its harmonics at
// `db` RMS, then `gap` seconds of silence, over `seconds`.
export function speechSamples(seconds = 10, { db = -18, burst = 0.6, gap = 0.4 } = {}): Float32Array {
  const samples = new Float32Array(seconds * RATE);
  const amplitude = dbfs(db) * Math.SQRT2 * 0.8;
  for (let i = 0; i < samples.length; i++) {
    const t = i / RATE;
    if (t % (burst + gap) >= burst) continue;
    samples[i] =
      amplitude *
      (Math.sin(2 * Math.PI * 220 * t) + 0.5 * Math.sin(2 * Math.PI * 440 * t) + 0.25 * Math.sin(2 * Math.PI * 660 * t));
  }
  return samples;
}

// A steady 440 Hz tone at `db` RMS.
export function steadySamples(seconds = 10, db = -12): Float32Array {
  const amplitude = dbfs(db) * Math.SQRT2;
  return Float32Array.from({ length: seconds * RATE }, (_, i) => amplitude * Math.sin((2 * Math.PI * 440 * i) / RATE));
}
