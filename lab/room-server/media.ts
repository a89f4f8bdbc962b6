import {
  MediaStream,
  MediaStreamTrack,
  RTCPeerConnection,
  RTCRtpCodecParameters,
  type RTCRtpTransceiver,
  type RtpPacket,
} from "werift";
import { notRejected, merge, parse, subset, write } from "./sdp.ts";

// Opus only, no header extensions: forwarded packets need no rewriting beyond what the
// sending side of each peer connection does itself. Each link makes its connection on first
// use, so candidates that arrive with the first offer are kept.
function peerConnection(onState: (state: PeerState) => void): RTCPeerConnection {
  const pc = new RTCPeerConnection({
    codecs: {
      audio: [
        new RTCRtpCodecParameters({
          mimeType: "audio/opus",
          clockRate: 48000,
          channels: 2,
          payloadType: 111,
          parameters: "minptime=10;useinbandfec=1",
        }),
      ],
      video: [],
    },
    headerExtensions: { audio: [], video: [] },
    // One transport from the start: a section added before the first answer arrives would
    // otherwise get a transport of its own, which never connects and fails the connection.
    bundlePolicy: "max-bundle",
    // One host candidate on loopback: the lab is reachable from this machine only. ICE lite
    // gathers host candidates alone; without it the library asks a public STUN server.
    iceLite: true,
    iceUseIpv4: false,
    iceUseIpv6: false,
    iceAdditionalHostAddresses: ["127.0.0.1"],
    iceInterfaceAddresses: { udp4: "127.0.0.1" },
  });
  pc.connectionStateChange.subscribe((state) => onState(state));
  return pc;
}

// werift starts connecting again on every answer it applies, and a second start while the
// first is still under way fails the connection; so a renegotiation waits for the first
// connection attempt to end.
function settled(pc: RTCPeerConnection): Promise<void> {
  if (pc.connectionState !== "connecting") return Promise.resolve();
  return new Promise((resolve) => {
    const { unSubscribe } = pc.connectionStateChange.subscribe((state) => {
      if (state === "connecting") return;
      unSubscribe();
      resolve();
    });
  });
}

export interface Candidate {
  candidate: string;
  sdpMid?: string;
  sdpMLineIndex?: number;
  usernameFragment?: string;
}

export type PeerState = "new" | "connecting" | "connected" | "disconnected" | "failed" | "closed";

// The participant's sending connection: the client offers, the server answers and
// receives only the audio tracks it has accepted.
export class Uplink {
  private pc?: RTCPeerConnection;
  // The mid of the one section receiving each accepted track, by the client's track id.
  private readonly hooked = new Map<string, string>();

  constructor(
    private readonly onState: (state: PeerState) => void,
    // Decides per offered audio track (by the client's track id) whether to receive it, and
    // where its packets go.
    private readonly accept: (clientTrackId: string) => ((rtp: RtpPacket) => void) | undefined,
  ) {}

  // The stack sees only the audio sections that carry an accepted track and the data section;
  // every other section (receive-only leftovers, video) is answered inactive without it, so
  // a section the lab cannot serve never fails the session and no unused section is reused.
  async answer(sdp: string): Promise<string> {
    const offer = parse(sdp);
    if (offer.bundle.length === 0) throw new Error("offer has no BUNDLE group");
    // The accepted tracks of this offer, by mid.
    const accepted = new Map<string, { trackId: string; sink: (rtp: RtpPacket) => void }>();
    const served = subset(offer, (section) => {
      if (section.port === 0 || !offer.bundle.includes(section.mid)) return false;
      if (section.kind === "application") return true;
      const trackId = section.trackId;
      if (section.kind !== "audio" || !trackId || !["sendonly", "sendrecv"].includes(section.direction)) return false;
      const taken = this.hooked.get(trackId);
      const sink = !taken || taken === section.mid ? this.accept(trackId) : undefined;
      if (sink) accepted.set(section.mid, { trackId, sink });
      return !!sink;
    });
    if (served.sections.length === 0) throw new Error("offer has no section the lab serves");
    const pc = this.connection();
    await pc.setRemoteDescription({ type: "offer", sdp: write(served) });
    for (const transceiver of pc.getTransceivers()) {
      const track = transceiver.mid ? accepted.get(transceiver.mid) : undefined;
      if (!track || this.hooked.has(track.trackId)) continue;
      this.hooked.set(track.trackId, transceiver.mid!);
      transceiver.receiver.track.onReceiveRtp.subscribe(track.sink);
    }
    await pc.setLocalDescription(await pc.createAnswer());
    return write(merge(offer, parse(pc.localDescription!.sdp)));
  }

  // Every section is bundled on the first one the stack saw, so a candidate belongs there
  // whatever section the client named.
  async addCandidate(candidate: Candidate): Promise<void> {
    await this.connection().addIceCandidate({
      candidate: candidate.candidate,
      sdpMLineIndex: 0,
      usernameFragment: candidate.usernameFragment,
    });
  }

  close(): void {
    void this.pc?.close();
  }

  private connection(): RTCPeerConnection {
    return (this.pc ??= peerConnection(this.onState));
  }
}

// The participant's receiving connection: the server offers one send-only audio section per
// subscribed track and renegotiates whenever that set changes.
export class Downlink {
  private pc?: RTCPeerConnection;
  private readonly tracks = new Map<string, { track: MediaStreamTrack; transceiver: RTCRtpTransceiver }>();
  private offerId = 0;
  private sectionsOffered = 0;
  private pendingAnswer?: (sdp: string) => void;
  private dirty = false;
  private negotiating = false;
  private closed = false;

  constructor(
    private readonly sendOffer: (sdp: string, id: number) => void,
    private readonly onState: (state: PeerState) => void,
    private readonly onError: (error: unknown) => void,
  ) {}

  // Adds a track with the stream and track ids the client maps to a participant's publication.
  add(trackSid: string, streamId: string): MediaStreamTrack {
    const pc = this.connection();
    const track = new MediaStreamTrack({ kind: "audio" });
    const transceiver = pc.addTransceiver(track, { direction: "sendonly", streams: [new MediaStream({ id: streamId })] });
    // werift draws a random track id; the client needs the publication's sid here.
    (transceiver.sender as { trackId: string }).trackId = trackSid;
    transceiver.sender.streamIds = [streamId];
    this.tracks.set(trackSid, { track, transceiver });
    this.renegotiate();
    return track;
  }

  remove(trackSid: string): void {
    const entry = this.tracks.get(trackSid);
    if (!entry || !this.pc) return;
    this.tracks.delete(trackSid);
    this.pc.removeTrack(entry.transceiver.sender);
    entry.track.stop();
    this.renegotiate();
  }

  // Sections in the latest offer, which the client's answer must not exceed.
  get offeredSections(): number {
    return this.sectionsOffered;
  }

  // Only one offer is out at a time; some clients answer every offer with id 0.
  async answer(sdp: string, id: number): Promise<void> {
    if (!this.pc || (id !== this.offerId && id !== 0) || !this.pendingAnswer) return;
    await this.pc.setRemoteDescription({ type: "answer", sdp });
    const done = this.pendingAnswer;
    this.pendingAnswer = undefined;
    done(sdp);
  }

  async addCandidate(candidate: Candidate): Promise<void> {
    await this.connection().addIceCandidate(candidate);
  }

  close(): void {
    this.closed = true;
    this.pendingAnswer = undefined;
    for (const { track } of this.tracks.values()) track.stop();
    this.tracks.clear();
    void this.pc?.close();
  }

  private renegotiate(): void {
    this.dirty = true;
    if (this.negotiating) return;
    this.negotiating = true;
    void this.negotiate()
      .catch((error) => {
        if (!this.closed) this.onError(error);
      })
      .finally(() => {
        this.negotiating = false;
      });
  }

  // One offer at a time; changes made while an offer is out go into the next one.
  private async negotiate(): Promise<void> {
    while (this.dirty && !this.closed && this.pc) {
      const pc = this.pc;
      await settled(pc);
      if (this.closed) return;
      this.dirty = false;
      await pc.setLocalDescription(await pc.createOffer());
      this.offerId += 1;
      const answered = new Promise<string>((resolve) => {
        this.pendingAnswer = resolve;
      });
      const offer = parse(pc.localDescription!.sdp);
      this.sectionsOffered = offer.sections.length;
      this.sendOffer(write({ ...offer, sections: offer.sections.map(notRejected) }), this.offerId);
      await answered;
    }
  }

  private connection(): RTCPeerConnection {
    return (this.pc ??= peerConnection(this.onState));
  }
}

// Copies of one publisher's packets to every subscriber of its track.
export class Forwarder {
  readonly sinks = new Map<string, MediaStreamTrack>();

  push(rtp: RtpPacket): void {
    // Each sink rewrites ssrc and sequence numbers in its header, so each gets its own header;
    // the payload is only read and is shared.
    for (const sink of this.sinks.values()) {
      const copy = rtp.clone();
      copy.header.extensions = [];
      sink.writeRtp(copy);
    }
  }
}
