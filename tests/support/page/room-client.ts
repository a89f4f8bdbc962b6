// Runs inside a Chromium page: one room client as the console would make it, with probes
// for what the tests and the benchmark need to see.
import { AddTrackRequest, TrackSource as ProtoSource, TrackType } from "@livekit/protocol";
import { Room, RoomEvent, Track, type RemoteParticipant, type RemoteTrack } from "livekit-client";
import { watchOnsets } from "./onsets";

interface Feed {
  identity: string;
  analyser: AnalyserNode;
  buf: Float32Array<ArrayBuffer>;
}

const ctx = new AudioContext({ sampleRate: 48000 });
const feeds: Feed[] = [];
export const events: string[] = [];
let room: Room | undefined;
let mic: MediaStream | undefined;

// Wall-clock times at which a signal first rose above the speech threshold.
export const onsets: { local: number[]; remote: number[] } = { local: [], remote: [] };

export async function join(url: string, token: string): Promise<void> {
  await ctx.resume();
  room = new Room({ adaptiveStream: false, dynacast: false, disconnectOnPageLeave: true });
  room
    .on(RoomEvent.ParticipantConnected, (p: RemoteParticipant) => events.push(`connected ${p.identity}`))
    .on(RoomEvent.ParticipantDisconnected, (p: RemoteParticipant) => events.push(`disconnected ${p.identity}`))
    .on(RoomEvent.ParticipantNameChanged, (name: string, p) => events.push(`name ${p.identity} ${name}`))
    .on(RoomEvent.SignalReconnecting, () => events.push("signal reconnecting"))
    .on(RoomEvent.Reconnecting, () => events.push("reconnecting"))
    .on(RoomEvent.Disconnected, () => events.push("disconnected"))
    .on(RoomEvent.TrackUnsubscribed, (_t: RemoteTrack, _pub, p: RemoteParticipant) => events.push(`unsubscribed ${p.identity}`))
    .on(RoomEvent.TrackSubscribed, (track: RemoteTrack, _pub, p: RemoteParticipant) => {
      events.push(`subscribed ${p.identity}`);
      if (track.kind !== Track.Kind.Audio) return;
      // Chromium feeds a remote stream into Web Audio only while a media element plays it.
      const element = track.attach();
      element.muted = true;
      void element.play().catch(() => undefined);
      const source = ctx.createMediaStreamSource(new MediaStream([track.mediaStreamTrack]));
      const analyser = ctx.createAnalyser();
      analyser.fftSize = 1024;
      source.connect(analyser);
      watchOnsets(ctx, source, onsets.remote);
      feeds.push({ identity: p.identity, analyser, buf: new Float32Array(1024) });
    });
  await room.connect(url, token, { rtcConfig: { iceServers: [] } });
}

async function microphone(): Promise<MediaStreamTrack> {
  mic ??= await navigator.mediaDevices.getUserMedia({
    audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false, channelCount: 1 },
  });
  const track = mic.getAudioTracks()[0];
  watchOnsets(ctx, ctx.createMediaStreamSource(mic), onsets.local);
  return track;
}

export async function publish(): Promise<void> {
  const track = await microphone();
  await room!.localParticipant.publishTrack(track, { source: Track.Source.Microphone, dtx: true });
}

// As the voice session sends: the microphone through the audio context into a stream destination.
export async function publishThroughContext(): Promise<void> {
  const track = await microphone();
  const out = ctx.createMediaStreamDestination();
  ctx.createMediaStreamSource(new MediaStream([track])).connect(out);
  await room!.localParticipant.publishTrack(out.stream.getAudioTracks()[0], { source: Track.Source.Microphone, dtx: true });
}

// The audio context's own latency figures, in ms: its callback period and the output's delay.
export function contextLatency(): { base: number; output: number } {
  return { base: ctx.baseLatency * 1000, output: ctx.outputLatency * 1000 };
}

// A client that ignores its own permissions: it asks to publish and offers the track anyway.
export async function forgePublish(): Promise<void> {
  const track = await microphone();
  const engine = (room as unknown as { engine: any }).engine;
  engine.client.sendAddTrack(
    new AddTrackRequest({ cid: track.id, name: "forged", type: TrackType.AUDIO, source: ProtoSource.MICROPHONE }),
  );
  engine.pcManager.publisher.addTransceiver(track, { direction: "sendonly" });
  await engine.negotiate();
}

export async function setName(name: string): Promise<void> {
  await room!.localParticipant.setName(name);
}

export async function setMetadata(metadata: string): Promise<void> {
  await room!.localParticipant.setMetadata(metadata);
}

export function remoteMetadata(): Record<string, string> {
  return Object.fromEntries([...(room?.remoteParticipants.values() ?? [])].map((p) => [p.identity, p.metadata ?? ""]));
}

// Who the server says this client is, in which room, and what its pass lets it do.
export function self(): { identity: string; room: string; publish: boolean; publishData: boolean; subscribe: boolean } {
  const { identity, permissions } = room!.localParticipant;
  return {
    identity,
    room: room!.name,
    publish: permissions?.canPublish ?? false,
    publishData: permissions?.canPublishData ?? false,
    subscribe: permissions?.canSubscribe ?? false,
  };
}

export function remote(): { identity: string; name: string }[] {
  return [...(room?.remoteParticipants.values() ?? [])].map((p) => ({ identity: p.identity, name: p.name ?? "" }));
}

// Largest absolute sample per received identity over the analyser's latest window.
export function peaks(): Record<string, number> {
  const out: Record<string, number> = {};
  for (const feed of feeds) {
    feed.analyser.getFloatTimeDomainData(feed.buf);
    let peak = 0;
    for (const v of feed.buf) peak = Math.max(peak, Math.abs(v));
    out[feed.identity] = Math.max(out[feed.identity] ?? 0, peak);
  }
  return out;
}

// Frequency per received identity from the zero crossings of the analyser's latest window,
// for the identities that are loud at the moment (0 otherwise).
export function pitches(): Record<string, number> {
  const out: Record<string, number> = {};
  for (const feed of feeds) {
    feed.analyser.getFloatTimeDomainData(feed.buf);
    let crossings = 0;
    let peak = 0;
    for (let i = 1; i < feed.buf.length; i += 1) {
      peak = Math.max(peak, Math.abs(feed.buf[i]));
      if (feed.buf[i - 1] < 0 !== feed.buf[i] < 0) crossings += 1;
    }
    out[feed.identity] = peak > 0.1 ? (crossings / 2) * (ctx.sampleRate / feed.buf.length) : (out[feed.identity] ?? 0);
  }
  return out;
}

export async function inboundAudioPackets(): Promise<number> {
  const engine = (room as unknown as { engine: any }).engine;
  const subscriber: RTCPeerConnection | undefined = engine.pcManager?.subscriber?._pc;
  if (!subscriber) return 0;
  let packets = 0;
  (await subscriber.getStats()).forEach((report: { type: string; kind?: string; packetsReceived?: number }) => {
    if (report.type === "inbound-rtp" && report.kind === "audio") packets += report.packetsReceived ?? 0;
  });
  return packets;
}

// A direct connection between two pages, without any server: the yardstick for latency.
let direct: RTCPeerConnection | undefined;

// Opus with DTX, as the room client publishes it.
const withDtx = (sdp: string) => sdp.replace(/useinbandfec=1(?!;usedtx)/g, "useinbandfec=1;usedtx=1");

async function gathered(pc: RTCPeerConnection): Promise<string> {
  if (pc.iceGatheringState !== "complete") {
    await new Promise<void>((resolve) => {
      pc.addEventListener("icegatheringstatechange", () => pc.iceGatheringState === "complete" && resolve());
    });
  }
  return withDtx(pc.localDescription!.sdp);
}

export async function directOffer(): Promise<string> {
  direct = new RTCPeerConnection({ iceServers: [] });
  direct.addTrack(await microphone());
  await direct.setLocalDescription(await direct.createOffer());
  return gathered(direct);
}

export async function directAnswer(sdp: string): Promise<string> {
  await ctx.resume();
  direct = new RTCPeerConnection({ iceServers: [] });
  direct.ontrack = (event) => {
    const element = new Audio();
    element.srcObject = new MediaStream([event.track]);
    element.muted = true;
    void element.play().catch(() => undefined);
    watchOnsets(ctx, ctx.createMediaStreamSource(new MediaStream([event.track])), onsets.remote);
  };
  await direct.setRemoteDescription({ type: "offer", sdp });
  await direct.setLocalDescription(await direct.createAnswer());
  return gathered(direct);
}

export async function directAccept(sdp: string): Promise<void> {
  await direct!.setRemoteDescription({ type: "answer", sdp });
}
