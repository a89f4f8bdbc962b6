// In-page entry for the session tests and benchmark: the voice session bundled against the room
// double, plus the test's own sound sources and probes.
import { VoiceSession } from "../../ui/voice/session";
import type { Access, SessionSettings, SessionState } from "../../ui/rules/types";
import type { RoomDouble } from "./room-double";

// Absent when the page runs the real room client.
export const double = (globalThis as { __talvaneRoomDouble?: RoomDouble }).__talvaneRoomDouble!;

const base64url = (text: string) => btoa(text).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");

// A pass shaped like a room token; the double reads it without verifying.
export function pass(room: string, identity: string, canPublish = true, name?: string): string {
  const claims = { sub: identity, name, video: { room, roomJoin: true, canPublish } };
  return `${base64url('{"alg":"none"}')}.${base64url(JSON.stringify(claims))}.x`;
}

export function access(id: number, tokens: [string, string, string], url = "wss://voice.example"): Access {
  return { id, url, tokens, expires: Date.now() + 3600_000 };
}

export interface Probe {
  session: VoiceSession;
  states: SessionState[];
  failures: string[];
  // Every route posted to the gate, in order.
  posts: number[];
  onState?: (state: SessionState) => void;
}

export const probes: Record<string, Probe> = {};

export function make(key: string, id: number, record: Access | null, nickname = "", devices: [string, string] = ["", ""]) {
  const probe: Probe = { session: null!, states: [], failures: [], posts: [] };
  const update = (state: SessionState) => {
    probe.states.push(state);
    probe.onState?.(state);
  };
  probe.session = new VoiceSession(id, update, (message) => probe.failures.push(message), record, nickname, devices);
  probes[key] = probe;
  return probe;
}

// Connects and records the gate's route posts from then on; resolves to the raised message, if any.
export async function join(key: string): Promise<string | null> {
  const probe = probes[key];
  try {
    await probe.session.connect();
  } catch (error) {
    return (error as Error).message;
  }
  const port = probe.session.gate!.port;
  const post = port.postMessage.bind(port);
  port.postMessage = (message: { route: number }) => {
    probe.posts.push(message.route);
    post(message);
  };
  return null;
}

export function settings(fields: Partial<SessionSettings> = {}): SessionSettings {
  return { keys: {}, mute: false, deaf: false, disabled: {}, pan: ["Both", "Both", "Both"], priority: null, levels: { 0: 100, 1: 100, 2: 100 }, ...fields };
}

export const lastState = (key: string) => probes[key].session.state;

const lab = new AudioContext({ sampleRate: 48000 });

// A steady signal of the given level published by a scripted participant; `set` changes it.
export function signal(level: number, kind: "dc" | "sine" = "dc") {
  const source = kind === "dc" ? lab.createConstantSource() : lab.createOscillator();
  const gain = lab.createGain();
  if (source instanceof ConstantSourceNode) source.offset.value = 1;
  gain.gain.value = level;
  const out = lab.createMediaStreamDestination();
  source.connect(gain).connect(out);
  source.start();
  void lab.resume();
  return { track: out.stream.getAudioTracks()[0], set: (value: number) => (gain.gain.value = value) };
}

export const signals: Record<string, ReturnType<typeof signal>> = {};

export function speak(room: string, identity: string, level: number, name = "", kind: "dc" | "sine" = "dc") {
  double.join(room, identity, name);
  const made = signal(level, kind);
  signals[identity + "@" + room] = made;
  double.publish(room, identity, made.track);
}

// The feeds of a session, as plain figures.
export function feeds(key: string) {
  return [...probes[key].session.feeds.values()].map((feed) => {
    feed.meter.getFloatTimeDomainData(feed.buf);
    let peak = 0;
    for (const sample of feed.buf) peak = Math.max(peak, Math.abs(sample));
    return { slot: feed.i, name: feed.name, gain: feed.gain.gain.value, pan: feed.pan.pan.value, volume: feed.volume, peak };
  });
}

export { VoiceSession };
