// In-page entry for the session tests and benchmark: the voice session bundled against the room
// double, plus the test's own sound sources and probes. The probes see a session from outside:
// they record what it asks of the platform (its audio context, the gate's route posts, the
// microphone it opens, the chain it builds per received voice), never its own fields.
import { testToneRequested } from "../../../ui/host/bridge";
import { seatNames } from "../../../ui/rules/seats";
import type { Access, SessionSettings, SessionState } from "../../../ui/rules/types";
import { VoiceSession } from "../../../ui/voice/session";
import type { RoomDouble } from "./room-double";

// Absent when the page runs the real room client.
export const double = (globalThis as { __talvaneRoomDouble?: RoomDouble }).__talvaneRoomDouble!;

export function access(id: number, tokens: [string, string, string], url = "wss://voice.example"): Access {
  return { id, url, tokens, expires: Date.now() + 3600_000 };
}

// One received voice: the chain the session built for it, source first.
interface Voice {
  track: MediaStreamTrack;
  source: MediaStreamAudioSourceNode;
  meter?: AnalyserNode;
  gain?: GainNode;
  pan?: StereoPannerNode;
  // The session took it out of its graph.
  removed: boolean;
}

export interface Probe {
  session: VoiceSession;
  states: SessionState[];
  failures: string[];
  // Every route posted to the gate, in order.
  posts: number[];
  onState?: (state: SessionState) => void;
  context?: AudioContext;
  gate?: AudioWorkletNode;
  // The gain stage in front of the gate.
  mic?: GainNode;
  microphone?: MediaStream;
  voices: Voice[];
  // While set, route posts are recorded but do not reach the gate, so its lease runs out.
  starved: boolean;
  // Every oscillator the session started, each with a meter of its own on its output.
  tones: { node: OscillatorNode; meter: AnalyserNode }[];
  // A meter on everything that is connected to the gate's input.
  gateInput?: AnalyserNode;
}

export const probes: Record<string, Probe> = {};

const PlatformContext = AudioContext;
const PlatformWorkletNode = AudioWorkletNode;
const platformConnect = AudioNode.prototype.connect as (this: AudioNode, destination: AudioNode, ...rest: number[]) => AudioNode;
const gates = new Map<AudioNode, Probe>();

// A meter the platform keeps pulling: it feeds the output, silenced.
function meterOn(ctx: BaseAudioContext): AnalyserNode {
  const meter = PlatformContext.prototype.createAnalyser.call(ctx);
  const mute = PlatformContext.prototype.createGain.call(ctx);
  mute.gain.value = 0;
  platformConnect.call(platformConnect.call(meter, mute), ctx.destination);
  return meter;
}
const contexts = new Map<BaseAudioContext, Probe>();
const captured = new WeakSet<MediaStream>();
let making: Probe | undefined;

const building = (probe: Probe | undefined) => {
  const voice = probe?.voices.at(-1);
  return voice && !voice.pan ? voice : undefined;
};

class RecordedContext extends PlatformContext {
  constructor(options?: AudioContextOptions) {
    super(options);
    if (making) {
      making.context = this;
      contexts.set(this, making);
    }
  }

  override createMediaStreamSource(stream: MediaStream): MediaStreamAudioSourceNode {
    const node = super.createMediaStreamSource(stream);
    const probe = contexts.get(this);
    if (!probe) return node;
    if (captured.has(stream)) {
      probe.microphone = stream;
      return node;
    }
    const voice: Voice = { track: stream.getAudioTracks()[0], source: node, removed: false };
    probe.voices.push(voice);
    const disconnect = node.disconnect.bind(node) as () => void;
    node.disconnect = (() => {
      voice.removed = true;
      disconnect();
    }) as AudioNode["disconnect"];
    return node;
  }

  override createAnalyser(): AnalyserNode {
    const node = super.createAnalyser();
    const voice = building(contexts.get(this));
    if (voice && !voice.meter) voice.meter = node;
    return node;
  }

  override createGain(): GainNode {
    const node = super.createGain();
    const probe = contexts.get(this);
    const voice = building(probe);
    if (voice?.meter && !voice.gain) {
      voice.gain = node;
    } else if (probe) {
      const connect = node.connect.bind(node) as (destination: AudioNode, ...rest: number[]) => AudioNode;
      node.connect = ((destination: AudioNode, ...rest: number[]) => {
        if (destination === probe.gate) probe.mic = node;
        return connect(destination, ...rest);
      }) as AudioNode["connect"];
    }
    return node;
  }

  override createOscillator(): OscillatorNode {
    const node = super.createOscillator();
    const probe = contexts.get(this);
    if (probe) {
      const meter = meterOn(this);
      platformConnect.call(node, meter);
      probe.tones.push({ node, meter });
    }
    return node;
  }

  override createStereoPanner(): StereoPannerNode {
    const node = super.createStereoPanner();
    const voice = building(contexts.get(this));
    if (voice?.gain) voice.pan = node;
    return node;
  }
}

class RecordedWorkletNode extends PlatformWorkletNode {
  constructor(context: BaseAudioContext, name: string, options?: AudioWorkletNodeOptions) {
    super(context, name, options);
    const probe = contexts.get(context);
    if (!probe) return;
    probe.gate = this;
    probe.gateInput = meterOn(context);
    gates.set(this, probe);
    const post = this.port.postMessage.bind(this.port) as (message: unknown) => void;
    this.port.postMessage = ((message: { route: number }) => {
      probe.posts.push(message.route);
      if (!probe.starved) post(message);
    }) as MessagePort["postMessage"];
  }
}

// Whatever reaches the gate's input reaches its meter too.
AudioNode.prototype.connect = function (this: AudioNode, destination: AudioNode, ...rest: number[]) {
  const result = platformConnect.call(this, destination, ...rest);
  const meter = gates.get(destination)?.gateInput;
  if (meter) platformConnect.call(this, meter, rest[0] ?? 0);
  return result;
} as AudioNode["connect"];

globalThis.AudioContext = RecordedContext;
globalThis.AudioWorkletNode = RecordedWorkletNode;

const devices = navigator.mediaDevices;
if (devices?.getUserMedia) {
  const open = devices.getUserMedia.bind(devices);
  devices.getUserMedia = async (constraints) => {
    const stream = await open(constraints);
    captured.add(stream);
    return stream;
  };
}

export function make(key: string, id: number, record: Access | null, nickname = "", devices: [string, string] = ["", ""]) {
  const probe: Probe = { session: null!, states: [], failures: [], posts: [], voices: [], starved: false, tones: [] };
  making = probe;
  try {
    probe.session = new VoiceSession({
      id,
      update: (state) => {
        probe.states.push(state);
        probe.onState?.(state);
      },
      failed: (message) => probe.failures.push(message),
      access: record,
      nickname,
      devices,
      testTone: testToneRequested(),
    });
  } finally {
    making = undefined;
  }
  probes[key] = probe;
  return probe;
}

// Connects; resolves to the raised message, if any.
export async function join(key: string): Promise<string | null> {
  try {
    await probes[key].session.connect();
  } catch (error) {
    return (error as Error).message;
  }
  return null;
}

export function settings(fields: Partial<SessionSettings> = {}): SessionSettings {
  return {
    keys: {},
    mute: false,
    deaf: false,
    disabled: {},
    pan: ["Both", "Both", "Both"],
    priority: null,
    levels: { 0: 100, 1: 100, 2: 100 },
    tail: 0,
    cues: false,
    ...fields,
  };
}

export const lastState = (key: string) => probes[key].states.at(-1);

const lab = new PlatformContext({ sampleRate: 48000 });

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

// The double's rooms are named "<session>-<room>"; the room gives the slot.
const roomSlots: Record<string, number> = { a: 0, b: 0, radio: 1, all: 2 };
const seatName = (identity: string) => (/^seat[0-7]$/.test(identity) ? seatNames[Number(identity[4])] : identity);

// The voices a session plays now, in the order it added them, as plain figures; the sender's
// slot and seat name come from the double and are absent with the real room client.
export function feeds(key: string) {
  const buf = new Float32Array(1024);
  return probes[key].voices
    .filter((voice) => !voice.removed)
    .map((voice) => {
      voice.meter!.getFloatTimeDomainData(buf);
      let peak = 0;
      for (const sample of buf) peak = Math.max(peak, Math.abs(sample));
      const sender = double?.sender(voice.track);
      return {
        slot: sender && roomSlots[sender.room.split("-").at(-1)!],
        name: sender && seatName(sender.identity),
        gain: voice.gain!.gain.value,
        pan: voice.pan!.pan.value,
        peak,
      };
    });
}
