import { createGate, loadGate } from "./gate";
import { inHost } from "../host/bridge";
import { labOrigin, labRoomServer } from "../rules/lab-addresses";
import { levelOf } from "../rules/levels";
import { peerId, routeNames, seatGrants, seatNames, talkRoutes, type GrantSlots, type RouteName } from "../rules/seats";
import { createRoom } from "./room";
import type { RemoteAudio, RemotePeer, RoomClient } from "./room-types";
import type { Access, Pan, SessionSettings, SessionState, Slot } from "../rules/types";

const SEAT_SERVICE = `${labOrigin}/seat/`;
// Agreed with the local seat service, which refuses requests without it.
const SEAT_MARKER = "talvane";

const TICK_MS = 100;
const STALL_MS = 2500;
// Samples arrive as 32-bit floats; compare in the same precision so a 0.012 peak is not speech.
const SPEECH_PEAK = Math.fround(0.012);
const SPEECH_HOLD = 0.28;
const DUCKED = 0.35;
const RAMP = 0.01;
const ALIAS_LENGTH = 24;
const PAN_POSITION: Record<Pan, number> = { Left: -1, Both: 0, Right: 1 };

const CAPTURE_UNAVAILABLE = "WebRTC capture unavailable in this window. Open the local browser client.";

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
}

type Lists = [string[], string[], string[]];

const emptyState = (): SessionState => ({ members: [[], [], []], speakers: [[], [], []], sending: -1, aliases: {} });

const sameLists = (a: Lists, b: Lists) =>
  a.every((list, slot) => list.length === b[slot].length && list.every((name, k) => name === b[slot][k]));

function loud(buf: Float32Array): boolean {
  for (let k = 0; k < buf.length; k++) if (Math.abs(buf[k]) > SPEECH_PEAK) return true;
  return false;
}

// One seat's presence in the voice rooms, from join to leave; never reused.
export class VoiceSession {
  readonly id: number;
  readonly access: Access | null;
  readonly nickname: string;
  readonly devices: readonly [string, string];
  readonly peerId: (identity: string) => number;
  readonly grants: GrantSlots;
  // Route names of the slots whose grant publishes.
  readonly talkGrants: RouteName[];
  readonly rooms: [RoomClient | null, RoomClient | null, RoomClient | null] = [null, null, null];
  readonly feeds = new Map<RemoteAudio, Feed>();
  readonly ctx: AudioContext;
  readonly abort = new AbortController();
  state: SessionState = emptyState();
  gate?: AudioWorkletNode;
  mic?: GainNode;
  tone?: OscillatorNode;
  stream?: MediaStream;
  source?: MediaStreamAudioSourceNode;
  connected = false;
  timer?: ReturnType<typeof setInterval>;
  closed = false;
  settings?: SessionSettings;
  private update: (state: SessionState) => void;
  private failed: (message: string) => void;
  private lastTick = 0;

  constructor(
    id: number,
    update: (state: SessionState) => void,
    failed: (message: string) => void,
    access: Access | null | undefined,
    nickname: string,
    devices: readonly [string, string],
  ) {
    this.grants = seatGrants(id);
    this.talkGrants = routeNames.filter((_, slot) => this.grants[slot]?.publish);
    this.id = id;
    this.update = update;
    this.failed = failed;
    this.access = access ?? null;
    this.nickname = nickname;
    this.devices = devices;
    const invitation = this.access !== null;
    this.peerId = (identity) => peerId(identity, invitation);
    this.ctx = new AudioContext({ sampleRate: 48000 });
  }

  async connect(): Promise<void> {
    const ctx = this.ctx;
    await this.settle(ctx.resume());
    if (!ctx.audioWorklet || !navigator.mediaDevices?.getUserMedia) throw new Error(CAPTURE_UNAVAILABLE);
    if (this.devices[1]) await this.settle(this.chooseOutput(this.devices[1]));
    const passes = this.access ? this.access.tokens : await this.settle(this.askSeatService());
    this.check();
    await this.settle(loadGate(ctx));
    this.check();

    const gate = createGate(ctx);
    gate.port.onmessage = (event: MessageEvent) => {
      if (event.data === "expired") this.fail("Talk key timed out. Release and rejoin.");
      else if (typeof event.data === "number") this.change({ sending: event.data });
    };
    this.gate = gate;
    const mic = ctx.createGain();
    mic.connect(gate);
    this.mic = mic;

    if (inHost && window.__talvaneTestSource) this.startTone(mic);
    else await this.openMicrophone(mic);

    for (const slot of [0, 1, 2] as const) {
      const grant = this.grants[slot];
      // A pass for a slot the seat holds no grant in is ignored: the seat never joins that room.
      if (!passes[slot] || !grant) continue;
      this.check();
      const room = createRoom();
      this.rooms[slot] = room;
      room.listen({
        members: () => this.syncMembers(),
        trackSubscribed: (track, peer) => this.receive(slot, track, ...this.voiceName(peer)),
        trackUnsubscribed: (track) => this.remove(track),
        reconnecting: () => this.fail("Connection interrupted. Rejoin to enable the mic."),
        disconnected: () => this.fail("Room disconnected"),
      });
      if (this.access) {
        await this.settle(room.connect(this.access.url, passes[slot]!, false));
        await this.leaveIfClosed(room);
        await this.settle(room.setName(this.nickname));
      } else {
        await this.settle(room.connect(labRoomServer, passes[slot]!, true));
      }
      await this.leaveIfClosed(room);
      this.syncMembers();
      if (grant.publish) {
        const out = ctx.createMediaStreamDestination();
        gate.connect(out, slot);
        await this.settle(room.publish(out.stream.getAudioTracks()[0]));
      }
    }

    this.check();
    this.connected = true;
    this.lastTick = Date.now();
    this.timer = setInterval(() => this.tick(), TICK_MS);
  }

  configure(settings: SessionSettings): void {
    this.settings = settings;
    this.route();
    this.mix();
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    clearInterval(this.timer);
    this.abort.abort();
    this.gate?.port.postMessage({ route: -1 });
    this.stream?.getTracks().forEach((track) => track.stop());
    for (const room of this.rooms) room?.disconnect().catch(() => undefined);
    for (const track of [...this.feeds.keys()]) this.remove(track);
    try {
      this.ctx.close().catch(() => undefined);
    } catch {
      // Closing an already closed context is no failure of ours.
    }
  }

  check(): void {
    if (this.closed) throw new Error("Disconnected");
  }

  change(fields: Partial<SessionState>): void {
    if (this.closed) return;
    this.state = { ...this.state, ...fields };
    this.update(this.state);
  }

  fail(message: string): void {
    if (this.closed) return;
    this.close();
    this.failed(message);
  }

  receive(slot: Slot, track: RemoteAudio, name: string, seat: number): void {
    if (this.closed || track.kind !== "audio" || this.feeds.has(track)) return;
    const element = track.attach();
    element.muted = true;
    element.play()?.catch(() => undefined);
    const ctx = this.ctx;
    const source = ctx.createMediaStreamSource(new MediaStream([track.mediaStreamTrack]));
    const meter = ctx.createAnalyser();
    meter.fftSize = 1024;
    const gain = ctx.createGain();
    gain.gain.value = 0;
    const pan = ctx.createStereoPanner();
    source.connect(meter).connect(gain).connect(pan).connect(ctx.destination);
    this.feeds.set(track, { i: slot, name, seat, source, meter, gain, pan, buf: new Float32Array(1024), until: 0, volume: 0 });
  }

  remove(track: RemoteAudio): void {
    const feed = this.feeds.get(track);
    if (!feed) return;
    feed.source.disconnect();
    feed.pan.disconnect();
    track.detach();
    this.feeds.delete(track);
  }

  route(): void {
    if (!this.gate || !this.mic || this.closed || !this.settings) return;
    const { keys, mute, deaf, levels } = this.settings;
    const routes = talkRoutes({
      speech: true,
      held: Object.values(keys),
      grants: this.talkGrants,
      muted: mute || deaf,
      connected: this.connected,
    });
    this.mic.gain.value = levelOf(levels, seatNames[this.id]) / 100;
    this.gate.port.postMessage({ route: routes.length ? routeNames.indexOf(routes[0]) : -1 });
  }

  mix(): void {
    if (this.closed || !this.settings) return;
    const { deaf, disabled, levels, priority, pan } = this.settings;
    const now = this.ctx.currentTime;
    const speakers: Lists = [[], [], []];
    for (const feed of this.feeds.values()) {
      feed.meter.getFloatTimeDomainData(feed.buf);
      if (loud(feed.buf)) feed.until = now + SPEECH_HOLD;
      const member = feed.seat >= 0;
      const off = deaf || disabled[feed.i] || (member && disabled[feed.name]);
      const memberLevel = member ? levelOf(levels, feed.name) : 100;
      feed.volume = off ? 0 : (levelOf(levels, feed.i) * memberLevel) / 10000;
      if (feed.volume !== 0 && feed.until > now) speakers[feed.i].push(feed.name);
    }
    // Ducking is decided on the whole tick's speakers, never on a partial list.
    const ducking = priority !== null && priority !== undefined && speakers[priority].length > 0;
    for (const feed of this.feeds.values()) {
      const target = ducking && feed.i !== priority ? feed.volume * DUCKED : feed.volume;
      feed.gain.gain.setTargetAtTime(target, now, RAMP);
      feed.pan.pan.value = PAN_POSITION[pan[feed.i]] ?? 0;
    }
    if (!sameLists(speakers, this.state.speakers)) this.change({ speakers });
  }

  syncMembers(): void {
    const members: SessionState["members"] = [[], [], []];
    const aliases: Record<number, string> = {};
    this.rooms.forEach((room, slot) => {
      if (!room) return;
      members[slot].push(this.id);
      for (const peer of room.participants()) {
        const seat = this.peerId(peer.identity);
        if (seat < 0) continue;
        members[slot].push(seat);
        if (peer.name) aliases[seat] = Array.from(peer.name).slice(0, ALIAS_LENGTH).join("");
      }
    });
    this.change({ members, aliases });
  }

  private tick(): void {
    const now = Date.now();
    if (now - this.lastTick > STALL_MS) {
      this.fail("Session paused. Rejoin to resume.");
      return;
    }
    this.lastTick = now;
    this.route();
    this.mix();
  }

  // A failure that comes from our own close is reported as the close it is.
  private async settle<T>(pending: Promise<T>): Promise<T> {
    try {
      return await pending;
    } catch (error) {
      this.check();
      throw error;
    }
  }

  // A room that finished joining after close() is left here; close() could not finish it.
  private async leaveIfClosed(room: RoomClient): Promise<void> {
    if (!this.closed) return;
    await room.disconnect().catch(() => undefined);
    throw new Error("Disconnected");
  }

  private async chooseOutput(deviceId: string): Promise<void> {
    const ctx = this.ctx as AudioContext & { setSinkId?: (id: string) => Promise<void> };
    if (typeof ctx.setSinkId !== "function") throw new Error("Output device selection is unavailable in this window.");
    await ctx.setSinkId(deviceId);
  }

  private async askSeatService(): Promise<(string | null)[]> {
    const response = await fetch(`${SEAT_SERVICE}${this.id}`, {
      method: "POST",
      headers: { "X-Talvane": SEAT_MARKER },
      signal: this.abort.signal,
    });
    if (!response.ok) throw new Error("Seat unavailable");
    const passes: unknown = await response.json();
    if (!Array.isArray(passes) || passes.some((pass) => pass !== null && typeof pass !== "string")) {
      throw new Error("Seat unavailable");
    }
    return passes;
  }

  private startTone(mic: GainNode): void {
    const tone = this.ctx.createOscillator();
    tone.frequency.value = 600;
    const level = this.ctx.createGain();
    level.gain.value = 0.2;
    tone.connect(level).connect(mic);
    tone.start();
    this.tone = tone;
  }

  private async openMicrophone(mic: GainNode): Promise<void> {
    const input = this.devices[0];
    const stream = await this.settle(
      navigator.mediaDevices.getUserMedia({
        audio: {
          ...(input ? { deviceId: { exact: input } } : {}),
          echoCancellation: true,
          noiseSuppression: true,
          channelCount: 1,
        },
      }),
    );
    if (this.closed) {
      stream.getTracks().forEach((track) => track.stop());
      throw new Error("Disconnected");
    }
    this.stream = stream;
    stream.getAudioTracks()[0]?.addEventListener("ended", () => this.fail("Microphone disconnected"));
    this.source = this.ctx.createMediaStreamSource(stream);
    this.source.connect(mic);
  }

  // Seats are named by their seat name; any other voice by its display name or identity.
  private voiceName(peer: RemotePeer): [name: string, seat: number] {
    const seat = this.peerId(peer.identity);
    return [seat >= 0 ? seatNames[seat] : peer.name || peer.identity, seat];
  }
}
