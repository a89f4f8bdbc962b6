import { levelOf } from "../rules/levels";
import type { Pan, SessionSettings, Slot } from "../rules/types";
import type { RemoteAudio } from "./room-types";

// Samples arrive as 32-bit floats; compare in the same precision so a 0.012 peak is not speech.
const SPEECH_PEAK = Math.fround(0.012);
const SPEECH_HOLD = 0.28;
const DUCKED = 0.35;
const RAMP = 0.01;
const PAN_POSITION: Record<Pan, number> = { Left: -1, Both: 0, Right: 1 };

// Seat names heard speaking now, by slot.
export type Speakers = [string[], string[], string[]];

// The loudest sample heard on a channel in the last tick, as played on each side (linear, 0 to 1).
export type Heard = [left: number, right: number];
export type ChannelsHeard = [Heard, Heard, Heard];

export type MixSettings = Pick<SessionSettings, "deaf" | "disabled" | "levels" | "priority" | "pan">;

interface Feed {
  i: Slot;
  name: string;
  // -1 for a voice whose identity is no seat: it gets no member level and no member mute.
  seat: number;
  source: MediaStreamAudioSourceNode;
  meter: AnalyserNode;
  gain: GainNode;
  pan: StereoPannerNode;
  buf: Float32Array<ArrayBuffer>;
  until: number;
  volume: number;
  // The loudest sample of the last tick's window, before the gain.
  peak: number;
}

export const sameSpeakers = (a: Speakers, b: Speakers): boolean =>
  a.every((list, slot) => list.length === b[slot].length && list.every((name, k) => name === b[slot][k]));

export function peakOf(buf: Float32Array): number {
  let peak = 0;
  for (let k = 0; k < buf.length; k++) peak = Math.max(peak, Math.abs(buf[k]));
  return peak;
}

// The stereo panner's equal-power law for a mono voice: the gain on each side.
export function sideGains(pan: Pan): Heard {
  const angle = (((PAN_POSITION[pan] ?? 0) + 1) * Math.PI) / 4;
  return [Math.cos(angle), Math.sin(angle)];
}

// Plays every voice received at its channel and member level, meters each for speech and ducks
// the other channels while the priority channel has speakers.
export class Mixer {
  private readonly feeds = new Map<RemoteAudio, Feed>();
  // What the last tick played, by channel and side.
  heard: ChannelsHeard = [
    [0, 0],
    [0, 0],
    [0, 0],
  ];

  // `output`: where every voice is played, the context's own output unless a device was chosen.
  constructor(
    private readonly ctx: AudioContext,
    private readonly output: AudioNode = ctx.destination,
  ) {}

  add(slot: Slot, track: RemoteAudio, name: string, seat: number): void {
    if (track.kind !== "audio" || this.feeds.has(track)) return;
    // Chromium feeds a remote stream into Web Audio only while a media element plays it.
    const element = track.attach();
    element.muted = true;
    element.play()?.catch(() => undefined);
    const ctx = this.ctx;
    const source = ctx.createMediaStreamSource(new MediaStream([track.mediaStreamTrack]));
    const meter = ctx.createAnalyser();
    meter.fftSize = 1024;
    const gain = ctx.createGain();
    gain.gain.value = 0;
    // A received voice arrives as two equal channels; panned as such, one side would carry both
    // (twice the amplitude). As one mono channel the panner keeps its power: all of it on the
    // chosen side, half on each in the middle.
    const pan = ctx.createStereoPanner();
    pan.channelCount = 1;
    pan.channelCountMode = "explicit";
    source.connect(meter).connect(gain).connect(pan).connect(this.output);
    this.feeds.set(track, {
      i: slot,
      name,
      seat,
      source,
      meter,
      gain,
      pan,
      buf: new Float32Array(1024),
      until: 0,
      volume: 0,
      peak: 0,
    });
  }

  remove(track: RemoteAudio): void {
    const feed = this.feeds.get(track);
    if (!feed) return;
    feed.source.disconnect();
    feed.pan.disconnect();
    track.detach();
    this.feeds.delete(track);
  }

  removeAll(): void {
    for (const track of [...this.feeds.keys()]) this.remove(track);
  }

  // One tick: meters every feed, moves its gain and placement, and returns who speaks now.
  mix({ deaf, disabled, levels, priority, pan }: MixSettings): Speakers {
    const now = this.ctx.currentTime;
    const speakers: Speakers = [[], [], []];
    for (const feed of this.feeds.values()) {
      feed.meter.getFloatTimeDomainData(feed.buf);
      feed.peak = peakOf(feed.buf);
      if (feed.peak > SPEECH_PEAK) feed.until = now + SPEECH_HOLD;
      const member = feed.seat >= 0;
      const off = deaf || disabled[feed.i] || (member && disabled[feed.name]);
      const memberLevel = member ? levelOf(levels, feed.name) : 100;
      feed.volume = off ? 0 : (levelOf(levels, feed.i) * memberLevel) / 10000;
      if (feed.volume !== 0 && feed.until > now) speakers[feed.i].push(feed.name);
    }
    // Ducking is decided on the whole tick's speakers, never on a partial list.
    const ducking = priority !== null && priority !== undefined && speakers[priority].length > 0;
    const heard: ChannelsHeard = [
      [0, 0],
      [0, 0],
      [0, 0],
    ];
    for (const feed of this.feeds.values()) {
      const target = ducking && feed.i !== priority ? feed.volume * DUCKED : feed.volume;
      const position = PAN_POSITION[pan[feed.i]] ?? 0;
      feed.gain.gain.setTargetAtTime(target, now, RAMP);
      feed.pan.pan.value = position;
      // Metered as played: the voice's peak through its gain and its side of the panner.
      const played = feed.peak * target;
      const [left, right] = sideGains(pan[feed.i]);
      const channel = heard[feed.i];
      channel[0] = Math.max(channel[0], played * left);
      channel[1] = Math.max(channel[1], played * right);
    }
    this.heard = heard;
    return speakers;
  }
}
