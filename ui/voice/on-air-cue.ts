// The local on-air cues, like a radio's key-up and its roger beep: a short rising pair of tones
// on going on air, one lower falling tone on going off. Each cue is its own oscillator into its
// own gain into the context's output, so it is heard on this console only and never reaches the
// microphone path, the talk gate or a published track.

const LEVEL = 0.08;
const RAMP = 0.005;

// Tones of a cue: frequency in Hz and length in seconds, played one after the other.
const cues = {
  on: [
    [880, 0.05],
    [1320, 0.06],
  ],
  off: [[660, 0.09]],
} as const;

export function playCue(ctx: AudioContext, kind: keyof typeof cues, output: AudioNode = ctx.destination): void {
  const start = ctx.currentTime;
  const tone = ctx.createOscillator();
  const level = ctx.createGain();
  level.gain.setValueAtTime(0, start);
  let at = start;
  for (const [frequency, length] of cues[kind]) {
    tone.frequency.setValueAtTime(frequency, at);
    // Short ramps at each edge keep the cue free of clicks.
    level.gain.setValueAtTime(0, at);
    level.gain.linearRampToValueAtTime(LEVEL, at + RAMP);
    level.gain.setValueAtTime(LEVEL, at + length - RAMP);
    level.gain.linearRampToValueAtTime(0, at + length);
    at += length;
  }
  tone.connect(level).connect(output);
  tone.onended = () => level.disconnect();
  tone.start(start);
  tone.stop(at);
}
