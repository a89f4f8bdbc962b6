import { isLoopbackOrigin } from "../rules/invitation";
import { labRoomServer } from "../rules/lab-addresses";
import { levelOf } from "../rules/levels";
import {
  peerId,
  routeNames,
  seatGrants,
  seatNames,
  talkRoutes,
  type GrantSlots,
  type RouteName,
  type TalkKey,
} from "../rules/seats";
import type { Access, GateSettings, SessionSettings, SessionState } from "../rules/types";
import { createGate, loadGate, type GateRequest, type GateRoute } from "./gate";
import { Mixer, peakOf, sameSpeakers, type ChannelsHeard } from "./mixer";
import { playCue } from "./on-air-cue";
import { ReleaseTail } from "./release-tail";
import { routeOutput } from "./output-device";
import { createRoom } from "./room";
import type { LeaveReason, RemotePeer, RoomClient } from "./room-types";
import { askSeatService } from "./seat-service";
import { requestMicrophone, startTone } from "./sound-source";

const TICK_MS = 100;
const STALL_MS = 2500;
// A server that falls silent without closing the connection (frozen, or its machine gone) is
// noticed by what the squad room's connection receives: the server's answers to what the
// session sends never stop for this long while it lives. Looked at twice a second.
const SILENT_MS = 2500;
const WATCH_TICKS = 5;
const ALIAS_LENGTH = 24;
// A callback period of one render quantum: a press reaches the gate within 2.7 ms rather than
// the platform's default period of about 10 ms, at the price of more audio-thread wake-ups.
const LATENCY_HINT = 128 / 48000;

const CAPTURE_UNAVAILABLE = "WebRTC capture unavailable in this window. Open the local browser client.";

// What the user is told when the server ends a room the session had joined, given the name the
// seat joined as.
const LEFT: Record<LeaveReason, (name: string) => string> = {
  replaced: (name) => `Another console joined as ${name}. This one has left.`,
  shutdown: () => "The room server shut down. Rejoin when it is back.",
  closed: () => "The room was closed on the server. Rejoin to open it again.",
  removed: () => "This seat was removed from the room.",
  lost: () => "Room disconnected",
};
// Ends that a later join may mend: the server went away or closed the room. A seat taken by
// another console or removed on purpose stays left.
const MENDABLE: Record<LeaveReason, boolean> = { replaced: false, shutdown: true, closed: true, removed: false, lost: true };
const INTERRUPTED = "Connection interrupted. Rejoin to enable the mic.";

const emptyState = (): SessionState => ({
  members: [[], [], []],
  speakers: [[], [], []],
  sending: -1,
  aliases: {},
  capped: false,
  listenOnly: false,
});

// The gate's part of the settings. Held for push-to-talk, every sound passes (a mean power above 0).
function gateRequest(route: GateRoute, gate: GateSettings | undefined): GateRequest {
  if (!gate) return { route };
  const threshold = gate.pushToTalk ? 0 : 10 ** (gate.threshold / 10);
  return { route, threshold, cap: gate.cap, stopAtCap: gate.stopAtCap };
}

// A platform with no microphone at all answers the request so; the seat then only listens.
const noMicrophone = (error: unknown) => error instanceof DOMException && error.name === "NotFoundError";

// What the meters show: each channel as heard here, and the console's own voice where it is sent,
// as the loudest sample of the last tick (linear, 0 to 1).
export interface Meters {
  heard: ChannelsHeard;
  // The slot sent to, or -1, and how loud.
  send: { slot: number; peak: number };
}

export const silentMeters: Meters = {
  heard: [
    [0, 0],
    [0, 0],
    [0, 0],
  ],
  send: { slot: -1, peak: 0 },
};

export interface VoiceSessionOptions {
  // The seat, 0 to 7.
  id: number;
  // Receives the complete state after each change, while the session is open.
  update(state: SessionState): void;
  // Receives the message when the session ends itself, and whether it lost its connection to
  // the server (rather than being ended by the server or the console); never after close().
  failed(message: string, connectionLost: boolean): void;
  // The invitation; null in the local lab, whose seat service hands out the passes.
  access: Access | null;
  // The display name, already trimmed; used only with an invitation.
  nickname: string;
  // Input and output device ids; empty is the system default.
  devices: readonly [string, string];
  // Send a steady tone instead of opening the microphone (the desktop self-test).
  testTone: boolean;
  // The browser's own noise suppression on the microphone; on unless turned off.
  noiseSuppression?: boolean;
}

// One seat's presence in the voice rooms, from join to leave; never reused.
export class VoiceSession {
  private readonly options: VoiceSessionOptions;
  private readonly peerId: (identity: string) => number;
  private readonly grants: GrantSlots;
  // Route names of the slots whose grant publishes.
  private readonly talkGrants: RouteName[];
  private readonly rooms: [RoomClient | null, RoomClient | null, RoomClient | null] = [null, null, null];
  private readonly ctx: AudioContext;
  private readonly mixer: Mixer;
  private readonly abort = new AbortController();
  private state: SessionState = emptyState();
  private gate?: AudioWorkletNode;
  private mic?: GainNode;
  private micMeter?: AnalyserNode;
  private micSamples?: Float32Array<ArrayBuffer>;
  private sendPeak = 0;
  // Everything heard goes through here: to the context's output, or to a chosen device's element.
  private readonly output: GainNode;
  private outputElement?: HTMLAudioElement;
  private stream?: MediaStream;
  private connected = false;
  private timer?: ReturnType<typeof setInterval>;
  private closed = false;
  private settings?: SessionSettings;
  private lastTick = 0;
  private ticks = 0;
  private watching = false;
  private lastBytes: number | null = null;
  private lastHeard = 0;
  private readonly tail = new ReleaseTail();
  private tailTimer?: ReturnType<typeof setTimeout>;

  constructor(options: VoiceSessionOptions) {
    this.grants = seatGrants(options.id);
    this.talkGrants = routeNames.filter((_, slot) => this.grants[slot]?.publish);
    this.options = options;
    const invitation = options.access !== null;
    this.peerId = (identity) => peerId(identity, invitation);
    this.ctx = new AudioContext({ sampleRate: 48000, latencyHint: LATENCY_HINT });
    this.output = this.ctx.createGain();
    this.output.connect(this.ctx.destination);
    this.mixer = new Mixer(this.ctx, this.output);
  }

  // The microphone as the gate hears it (after the input level), for a level meter.
  get microphoneMeter(): AnalyserNode | undefined {
    return this.micMeter;
  }

  // Read from the last tick, so a view may ask as often as it draws.
  get meters(): Meters {
    return { heard: this.mixer.heard, send: { slot: this.state.sending, peak: this.sendPeak } };
  }

  async connect(): Promise<void> {
    const { access, nickname, devices, testTone } = this.options;
    const ctx = this.ctx;
    await this.settle(ctx.resume());
    if (!ctx.audioWorklet || !navigator.mediaDevices?.getUserMedia) throw new Error(CAPTURE_UNAVAILABLE);
    if (devices[1]) await this.settle(this.chooseOutput(devices[1]));
    const passes = access ? access.tokens : await this.settle(askSeatService(this.options.id, this.abort.signal));
    this.check();
    await this.settle(loadGate(ctx));
    this.check();

    const gate = createGate(ctx);
    gate.port.onmessage = (event: MessageEvent) => {
      if (event.data === "expired") this.fail("Talk key timed out. Release and rejoin.");
      else if (event.data === "capped") this.change({ capped: true });
      else if (typeof event.data === "number") this.sent(event.data);
    };
    this.gate = gate;
    const mic = ctx.createGain();
    mic.connect(gate);
    this.mic = mic;
    this.micMeter = ctx.createAnalyser();
    this.micMeter.fftSize = 2048;
    this.micSamples = new Float32Array(this.micMeter.fftSize);
    mic.connect(this.micMeter);

    if (testTone) startTone(ctx, mic);
    else await this.openMicrophone(mic, devices[0]);

    for (const slot of [0, 1, 2] as const) {
      const grant = this.grants[slot];
      // A pass for a slot the seat holds no grant in is ignored: the seat never joins that room.
      if (!passes[slot] || !grant) continue;
      this.check();
      const room = createRoom();
      this.rooms[slot] = room;
      // The room client reports a failed connect as a disconnect before the connect rejects
      // with the real cause; only a room that was joined can be lost.
      let joined = false;
      room.listen({
        members: () => this.syncMembers(),
        trackSubscribed: (track, peer) => {
          if (!this.closed) this.mixer.add(slot, track, ...this.voiceName(peer));
        },
        trackUnsubscribed: (track) => this.mixer.remove(track),
        reconnecting: () => this.fail(INTERRUPTED, true),
        disconnected: (reason) => {
          if (joined) this.fail(LEFT[reason]((access && nickname) || seatNames[this.options.id]), MENDABLE[reason]);
        },
      });
      await this.settle(
        access
          ? room.connect(access.url, passes[slot]!, isLoopbackOrigin(access.url))
          : room.connect(labRoomServer, passes[slot]!, true),
      );
      joined = true;
      if (access) {
        await this.leaveIfClosed(room);
        await this.settle(room.setName(nickname));
      }
      await this.leaveIfClosed(room);
      this.syncMembers();
      if (grant.publish && !this.state.listenOnly) {
        const out = ctx.createMediaStreamDestination();
        gate.connect(out, slot);
        await this.settle(room.publish(out.stream.getAudioTracks()[0]));
      }
    }

    this.check();
    this.connected = true;
    this.lastTick = Date.now();
    this.lastHeard = this.lastTick;
    this.timer = setInterval(() => this.tick(), TICK_MS);
  }

  configure(settings: SessionSettings): void {
    this.settings = settings;
    this.route();
    this.mix();
  }

  // A local cue that confirms a change made without looking at the console (a mute or deafen
  // shortcut pressed in a game). The caller keeps the rule that a deafened console plays nothing.
  cue(kind: "on" | "off"): void {
    if (!this.closed) playCue(this.ctx, kind, this.output);
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    clearInterval(this.timer);
    clearTimeout(this.tailTimer);
    this.abort.abort();
    this.gate?.port.postMessage({ route: -1 });
    this.stream?.getTracks().forEach((track) => track.stop());
    this.outputElement?.pause();
    if (this.outputElement) this.outputElement.srcObject = null;
    for (const room of this.rooms) room?.disconnect().catch(() => undefined);
    this.mixer.removeAll();
    try {
      this.ctx.close().catch(() => undefined);
    } catch {
      // Closing an already closed context is no failure of ours.
    }
  }

  private check(): void {
    if (this.closed) throw new Error("Disconnected");
  }

  private change(fields: Partial<SessionState>): void {
    if (this.closed) return;
    this.state = { ...this.state, ...fields };
    this.options.update(this.state);
  }

  private fail(message: string, connectionLost = false): void {
    if (this.closed) return;
    this.close();
    this.options.failed(message, connectionLost);
  }

  // The gate's report of where the microphone goes now. Going on or off air on the radio or all
  // routes is cued locally when asked; the squad's voice activation never is.
  private sent(sending: number): void {
    if (this.closed) return;
    const onAir = (route: number) => route === 1 || route === 2;
    // Deafened, the console plays nothing at all.
    const cues = this.settings?.cues && !this.settings.deaf;
    if (cues && onAir(sending) !== onAir(this.state.sending)) playCue(this.ctx, onAir(sending) ? "on" : "off", this.output);
    this.change({ sending });
  }

  private route(): void {
    if (!this.gate || !this.mic || this.closed || !this.settings) return;
    const { keys, mute, deaf, levels, tail, gate } = this.settings;
    const values = Object.values(keys);
    const held = values.filter((key): key is TalkKey => key !== "Squad");
    const routes = talkRoutes({
      speech: !gate?.pushToTalk || values.includes("Squad"),
      held,
      grants: this.talkGrants,
      muted: mute || deaf,
      connected: this.connected,
    });
    this.mic.gain.value = levelOf(levels, seatNames[this.options.id]) / 100;
    const wanted = (routes.length ? routeNames.indexOf(routes[0]) : -1) as GateRoute;
    const released = held.length === 0 && !mute && !deaf;
    const { route, wait } = this.tail.apply(wanted, released, tail, performance.now());
    clearTimeout(this.tailTimer);
    // The tail ends on time, not on the next tick.
    if (wait > 0) this.tailTimer = setTimeout(() => this.route(), wait);
    this.gate.port.postMessage(gateRequest(route, gate));
    // Letting go of the keys ends a capped hold.
    if (route <= 0 && this.state.capped) this.change({ capped: false });
  }

  private mix(): void {
    if (this.closed || !this.settings) return;
    const speakers = this.mixer.mix(this.settings);
    if (!sameSpeakers(speakers, this.state.speakers)) this.change({ speakers });
    // The gate passes the microphone only where it reports sending; elsewhere nothing leaves.
    this.sendPeak = 0;
    if (this.micMeter && this.micSamples && this.state.sending >= 0) {
      this.micMeter.getFloatTimeDomainData(this.micSamples);
      this.sendPeak = peakOf(this.micSamples);
    }
  }

  private syncMembers(): void {
    const members: SessionState["members"] = [[], [], []];
    const aliases: Record<number, string> = {};
    this.rooms.forEach((room, slot) => {
      if (!room) return;
      members[slot].push(this.options.id);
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
    if (++this.ticks % WATCH_TICKS === 0) void this.watchServer();
  }

  private async watchServer(): Promise<void> {
    const room = this.rooms[0];
    if (!room || this.watching) return;
    this.watching = true;
    const bytes = await room.bytesReceived().catch(() => null);
    this.watching = false;
    if (this.closed || bytes === null) return;
    const now = Date.now();
    if (bytes !== this.lastBytes) {
      this.lastBytes = bytes;
      this.lastHeard = now;
    } else if (now - this.lastHeard > SILENT_MS) {
      this.fail(INTERRUPTED, true);
    }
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
    this.outputElement = (await routeOutput(this.ctx, this.output, deviceId)) ?? undefined;
    // Closed meanwhile: close() could not see the element yet.
    if (this.closed) this.outputElement?.pause();
  }

  private async openMicrophone(mic: GainNode, deviceId: string): Promise<void> {
    let stream: MediaStream;
    try {
      stream = await this.settle(requestMicrophone(deviceId, this.options.noiseSuppression ?? true));
    } catch (error) {
      // No microphone at all (none was chosen): join to listen. A chosen one that is missing stays a failure.
      if (deviceId || !noMicrophone(error)) throw error;
      this.change({ listenOnly: true });
      return;
    }
    if (this.closed) {
      stream.getTracks().forEach((track) => track.stop());
      throw new Error("Disconnected");
    }
    this.stream = stream;
    stream.getAudioTracks()[0]?.addEventListener("ended", () => this.fail("Microphone disconnected"));
    this.ctx.createMediaStreamSource(stream).connect(mic);
  }

  // Seats are named by their seat name, found by identity; any other voice by its display name
  // or identity marked as a guest's, so it never reads as a seat or as the console itself.
  private voiceName(peer: RemotePeer): [name: string, seat: number] {
    const seat = this.peerId(peer.identity);
    return [seat >= 0 ? seatNames[seat] : `${peer.name || peer.identity} (guest)`, seat];
  }
}
