// Page side of bench/send-path.ts: the delay of every tone onset from the capture to the track a
// send path hands to the encoder, or to the track received when the page sends it to itself over
// a direct peer connection. Both ends are tapped on one audio context and timed on its clock, to
// the sample. Only the send path differs between the variants.
import { createGate, loadGate } from "../../ui/voice/gate";
import { requestMicrophone } from "../../ui/voice/sound-source";

export type Variant = "raw" | "gain" | "gate" | "gate-default-hint" | "frames" | "encoded";

const QUANTUM_HINT = 128 / 48000;
const SETTLE_MS = 4000;
const THRESHOLD = 0.012;
const said: number[] = [];
const heard: number[] = [];
const listener = new AudioContext();
let microphone: MediaStream | undefined;

// Times (ms of the listener's clock) of the first sample above the speech threshold after at
// least 150 ms below it, on the track.
function watchOnsets(track: MediaStreamTrack, into: number[]): () => void {
  const source = listener.createMediaStreamSource(new MediaStream([track]));
  const probe = listener.createScriptProcessor(256, 1, 1);
  let last = -Infinity;
  probe.onaudioprocess = (event) => {
    const data = event.inputBuffer.getChannelData(0);
    for (let i = 0; i < data.length; i += 1) {
      if (Math.abs(data[i]) <= THRESHOLD) continue;
      const at = (event.playbackTime + i / listener.sampleRate) * 1000;
      if (at - last > 150) into.push(at);
      last = at;
    }
  };
  // A script processor runs only while connected to the output; the muted gain keeps it silent.
  const sink = listener.createGain();
  sink.gain.value = 0;
  source.connect(probe).connect(sink).connect(listener.destination);
  return () => source.disconnect();
}

async function capture(): Promise<MediaStreamTrack> {
  if (!microphone) {
    microphone = await requestMicrophone("");
    watchOnsets(microphone.getAudioTracks()[0], said);
  }
  return microphone.getAudioTracks()[0];
}

// Web Audio between the microphone and the sender, as the session builds it: source, level,
// then the gate on the squad route (its lease renewed every 100 ms) or nothing more.
async function throughWebAudio(track: MediaStreamTrack, gated: boolean, hint?: number) {
  const ctx = new AudioContext({ sampleRate: 48000, ...(hint ? { latencyHint: hint } : {}) });
  await ctx.resume();
  const level = ctx.createGain();
  ctx.createMediaStreamSource(new MediaStream([track])).connect(level);
  const out = ctx.createMediaStreamDestination();
  let timer: ReturnType<typeof setInterval> | undefined;
  if (gated) {
    await loadGate(ctx);
    const gate = createGate(ctx);
    level.connect(gate);
    gate.connect(out, 0);
    timer = setInterval(() => gate.port.postMessage({ route: 0 }), 100);
    gate.port.postMessage({ route: 0 });
  } else level.connect(out);
  return {
    track: out.stream.getAudioTracks()[0],
    close: async () => {
      clearInterval(timer);
      await ctx.close();
    },
  };
}

// The encoded frames of the sender through a worker that passes every one on: what gating
// frames per sender would cost at least.
const PASS_ON = `onmessage = async ({ data }) => {
  await data.readable.pipeTo(data.writable);
};
onrtctransform = async ({ transformer }) => {
  await transformer.readable.pipeTo(transformer.writable);
};`;

type EncodedSender = RTCRtpSender & { createEncodedStreams?: () => { readable: ReadableStream; writable: WritableStream } };
type ScriptTransform = new (worker: Worker) => unknown;

const scriptTransform = (window as unknown as { RTCRtpScriptTransform?: ScriptTransform }).RTCRtpScriptTransform;

function passOnFrames(sender: RTCRtpSender, worker: Worker): void {
  const platform = scriptTransform;
  if (platform) {
    (sender as unknown as { transform: unknown }).transform = new platform(worker);
    return;
  }
  const streams = (sender as EncodedSender).createEncodedStreams!();
  worker.postMessage(streams, [streams.readable as unknown as Transferable, streams.writable as unknown as Transferable]);
}

async function gathered(pc: RTCPeerConnection): Promise<RTCSessionDescriptionInit> {
  while (pc.iceGatheringState !== "complete") await new Promise((r) => setTimeout(r, 20));
  // Opus with DTX, as the room client publishes it.
  const sdp = pc.localDescription!.sdp.replace(/useinbandfec=1(?!;usedtx)/g, "useinbandfec=1;usedtx=1");
  return { type: pc.localDescription!.type, sdp };
}

// The microphone's raw frames, each copied on the main thread into a generated track, as a gate
// working on raw frames would (without the gating itself).
type FrameSource = new (init: { track: MediaStreamTrack }) => { readable: ReadableStream<AudioDataFrame> };
type FrameSink = new (init: { kind: string }) => MediaStreamTrack & { writable: WritableStream<AudioDataFrame> };
interface AudioDataFrame {
  format: string;
  sampleRate: number;
  numberOfFrames: number;
  numberOfChannels: number;
  timestamp: number;
  allocationSize(options: { planeIndex: number }): number;
  copyTo(into: ArrayBuffer, options: { planeIndex: number }): void;
  close(): void;
}
type FrameInit = Omit<AudioDataFrame, "allocationSize" | "copyTo" | "close"> & { data: ArrayBuffer };

function throughFrames(track: MediaStreamTrack) {
  const platform = window as unknown as {
    MediaStreamTrackProcessor: FrameSource;
    MediaStreamTrackGenerator: FrameSink;
    AudioData: new (init: FrameInit) => AudioDataFrame;
  };
  const source = new platform.MediaStreamTrackProcessor({ track: track.clone() });
  const generated = new platform.MediaStreamTrackGenerator({ kind: "audio" });
  const copy = new TransformStream<AudioDataFrame, AudioDataFrame>({
    transform(frame, out) {
      const data = new ArrayBuffer(frame.allocationSize({ planeIndex: 0 }));
      frame.copyTo(data, { planeIndex: 0 });
      const { format, sampleRate, numberOfFrames, numberOfChannels, timestamp } = frame;
      frame.close();
      out.enqueue(new platform.AudioData({ format, sampleRate, numberOfFrames, numberOfChannels, timestamp, data }));
    },
  });
  void source.readable
    .pipeThrough(copy)
    .pipeTo(generated.writable)
    .catch(() => undefined);
  return { track: generated as MediaStreamTrack, close: async () => generated.stop() };
}

async function sendPath(variant: Variant) {
  const mic = await capture();
  if (variant === "raw" || variant === "encoded") return { track: mic, close: async () => undefined };
  if (variant === "frames") return throughFrames(mic);
  return throughWebAudio(mic, variant !== "gain", variant === "gate" ? QUANTUM_HINT : undefined);
}

// Each onset heard since `start` against the last onset captured before it; those of the first
// seconds are left out, while a new connection's jitter buffer settles.
function delays(start: number, since: number): number[] {
  const out: number[] = [];
  for (const at of heard.slice(start)) {
    const from = said.filter((t) => t <= at).pop();
    if (from !== undefined && at - from < 1500 && at - since > SETTLE_MS) out.push(at - from);
  }
  return out;
}

// The track the variant's send path hands to the encoder, tapped for `ms`.
export async function measureTrack(variant: Variant, ms: number): Promise<number[]> {
  await listener.resume();
  const path = await sendPath(variant);
  const start = heard.length;
  const since = listener.currentTime * 1000;
  const stop = watchOnsets(path.track, heard);
  await new Promise((r) => setTimeout(r, ms));
  stop();
  await path.close();
  return delays(start, since);
}

// Sends by the variant over a direct peer connection to this page for `ms` and returns the
// delays of the onsets received.
export async function measureLoopback(variant: Variant, ms: number): Promise<number[]> {
  await listener.resume();
  const path = await sendPath(variant);
  const encoded = variant === "encoded";
  const config = {
    iceServers: [],
    ...(encoded && !scriptTransform ? { encodedInsertableStreams: true } : {}),
  } as RTCConfiguration;
  const sending = new RTCPeerConnection(config);
  const receiving = new RTCPeerConnection({ iceServers: [] });
  const worker = encoded ? new Worker(URL.createObjectURL(new Blob([PASS_ON], { type: "text/javascript" }))) : undefined;
  const sender = sending.addTrack(path.track);
  if (worker) passOnFrames(sender, worker);
  const start = heard.length;
  const since = listener.currentTime * 1000;
  receiving.ontrack = (event) => {
    const element = new Audio();
    element.srcObject = new MediaStream([event.track]);
    element.muted = true;
    void element.play().catch(() => undefined);
    watchOnsets(event.track, heard);
  };
  await sending.setLocalDescription(await sending.createOffer());
  await receiving.setRemoteDescription(await gathered(sending));
  await receiving.setLocalDescription(await receiving.createAnswer());
  await sending.setRemoteDescription(await gathered(receiving));
  await new Promise((r) => setTimeout(r, ms));
  sending.close();
  receiving.close();
  worker?.terminate();
  await path.close();
  return delays(start, since);
}
