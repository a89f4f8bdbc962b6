// An independent LiveKit client (LiveKit's Node SDK over its Rust core) in a process of its own,
// so that a test can start it inside a network namespace. It reads one JSON command per line
// on stdin and writes one JSON line per answer ({id, ok} or {id, error}) and per room event
// ({event}) on stdout.
import { createInterface } from "node:readline";
import {
  AudioFrame,
  AudioSource,
  AudioStream,
  LocalAudioTrack,
  Room,
  RoomEvent,
  TrackKind,
  TrackPublishOptions,
  TrackSource,
  dispose,
  type RemoteTrack,
  type RemoteParticipant,
} from "@livekit/rtc-node";

const RATE = 48000;
const FRAME = RATE / 100;

export type Command =
  | { op: "join"; url: string; token: string }
  | { op: "publish"; frequency: number }
  | { op: "rename"; name: string; metadata: string }
  | { op: "remote" }
  | { op: "hearing" }
  | { op: "leave" };

// What this client has heard from one sender since it subscribed.
export interface Hearing {
  samples: number;
  nonZero: number;
  // The median of the estimates from the zero crossings of each tenth of a second of loud
  // samples: a frame the decoder concealed after a late packet adds crossings of its own, and
  // would pull a mean up.
  frequency: number;
}

const emit = (line: Record<string, unknown>) => process.stdout.write(`${JSON.stringify(line)}\n`);

const room = new Room();
const heard = new Map<string, Hearing & { crossings: number; voiced: number; estimates: number[] }>();
let tone: AudioSource | undefined;

room
  .on(RoomEvent.ParticipantConnected, (p: RemoteParticipant) => emit({ event: `connected ${p.identity}` }))
  .on(RoomEvent.ParticipantDisconnected, (p: RemoteParticipant) => emit({ event: `disconnected ${p.identity}` }))
  .on(RoomEvent.ParticipantNameChanged, (name, p) => emit({ event: `name ${p.identity} ${name}` }))
  .on(RoomEvent.ParticipantMetadataChanged, (metadata, p) => emit({ event: `metadata ${p.identity} ${metadata}` }))
  .on(RoomEvent.Disconnected, () => emit({ event: "disconnected" }))
  .on(RoomEvent.TrackSubscribed, (track: RemoteTrack, _pub, p: RemoteParticipant) => {
    emit({ event: `subscribed ${p.identity}` });
    if (track.kind === TrackKind.KIND_AUDIO) void listen(track, p.identity);
  });

async function listen(track: RemoteTrack, identity: string): Promise<void> {
  const entry = { samples: 0, nonZero: 0, frequency: 0, crossings: 0, voiced: 0, estimates: [] as number[] };
  heard.set(identity, entry);
  const reader = new AudioStream(track, RATE, 1).getReader();
  for (let read = await reader.read(); !read.done; read = await reader.read()) {
    const { data } = read.value;
    let peak = 0;
    for (const sample of data) {
      entry.samples += 1;
      if (sample !== 0) entry.nonZero += 1;
      peak = Math.max(peak, Math.abs(sample));
    }
    // Zero crossings are counted in loud frames only, so the silences between bursts do not
    // skew the estimate.
    if (peak < 2000) continue;
    for (let i = 1; i < data.length; i += 1) if (data[i - 1] < 0 !== data[i] < 0) entry.crossings += 1;
    entry.voiced += data.length;
    if (entry.voiced < RATE / 10) continue;
    entry.estimates.push((entry.crossings / 2) * (RATE / entry.voiced));
    entry.crossings = entry.voiced = 0;
    const sorted = [...entry.estimates].sort((a, b) => a - b);
    entry.frequency = sorted[Math.floor(sorted.length / 2)];
  }
}

// A tone in bursts, like speech: 400 ms on, 600 ms off, for as long as the client runs.
async function speak(source: AudioSource, frequency: number): Promise<void> {
  for (let n = 0; !source.closed; n += 1) {
    const frame = AudioFrame.create(RATE, 1, FRAME);
    const on = n % 100 < 40;
    for (let i = 0; i < FRAME; i += 1) {
      const t = (n * FRAME + i) / RATE;
      frame.data[i] = on ? Math.round(Math.sin(2 * Math.PI * frequency * t) * 0.5 * 32767) : 0;
    }
    await source.captureFrame(frame).catch(() => undefined);
  }
}

async function run(command: Command): Promise<unknown> {
  switch (command.op) {
    case "join":
      await room.connect(command.url, command.token, { autoSubscribe: true, dynacast: false });
      return { identity: room.localParticipant?.identity };
    case "publish": {
      tone = new AudioSource(RATE, 1);
      const track = LocalAudioTrack.createAudioTrack("tone", tone);
      const started = Date.now();
      const publication = await room.localParticipant!.publishTrack(
        track,
        new TrackPublishOptions({ source: TrackSource.SOURCE_MICROPHONE, dtx: true }),
      );
      void speak(tone, command.frequency);
      return { sid: publication.sid, ms: Date.now() - started };
    }
    case "rename":
      await room.localParticipant!.updateName(command.name);
      await room.localParticipant!.updateMetadata(command.metadata);
      return null;
    case "remote":
      return [...room.remoteParticipants.values()].map((p) => ({
        identity: p.identity,
        name: p.name ?? "",
        metadata: p.metadata ?? "",
      }));
    case "hearing":
      return Object.fromEntries(
        [...heard].map(([who, h]) => [who, { samples: h.samples, nonZero: h.nonZero, frequency: h.frequency }]),
      );
    case "leave":
      await tone?.close();
      await room.disconnect();
      await dispose();
      setImmediate(() => process.exit(0));
      return null;
  }
}

createInterface({ input: process.stdin }).on("line", (line) => {
  const { id, ...command } = JSON.parse(line) as Command & { id: number };
  run(command).then(
    (ok) => emit({ id, ok }),
    (error: unknown) => emit({ id, error: error instanceof Error ? error.message : String(error) }),
  );
});
