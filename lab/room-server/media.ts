import {
  MediaStream,
  MediaStreamTrack,
  RTCPeerConnection,
  RTCRtpCodecParameters,
  type RTCRtpTransceiver,
  type RtpPacket,
} from "werift";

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
    // One host candidate on loopback: the lab is reachable from this machine only.
    iceUseIpv4: false,
    iceUseIpv6: false,
    iceAdditionalHostAddresses: ["127.0.0.1"],
    iceInterfaceAddresses: { udp4: "127.0.0.1" },
  });
  pc.connectionStateChange.subscribe((state) => onState(state));
  return pc;
}

// The library falls back to a public STUN server when none is given, even for an empty list,
// and looks its name up while gathering. The lab gathers its host candidate alone: each ICE
// agent's server is cleared before the local description starts the gathering.
async function setLocalHostOnly(
  pc: RTCPeerConnection,
  description: Parameters<RTCPeerConnection["setLocalDescription"]>[0],
): Promise<void> {
  for (const transport of pc.iceTransports) transport.connection.stunServer = undefined;
  await pc.setLocalDescription(description);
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
  // The one section receiving each accepted track, by the client's track id.
  private readonly hooked = new Map<string, RTCRtpTransceiver>();

  constructor(
    private readonly onState: (state: PeerState) => void,
    // Decides per offered audio track (by the client's track id) whether to receive it, and
    // where its packets go.
    private readonly accept: (clientTrackId: string) => ((rtp: RtpPacket) => void) | undefined,
  ) {}

  async answer(sdp: string): Promise<string> {
    const pc = this.connection();
    await pc.setRemoteDescription({ type: "offer", sdp });
    for (const transceiver of pc.getTransceivers()) {
      const trackId = transceiver.receiver.remoteTrackId;
      const taken = trackId ? this.hooked.get(trackId) : undefined;
      const sink =
        transceiver.kind === "audio" && trackId && (!taken || taken === transceiver) ? this.accept(trackId) : undefined;
      transceiver.setDirection(sink ? "recvonly" : "inactive");
      if (sink && trackId && !taken) {
        this.hooked.set(trackId, transceiver);
        transceiver.receiver.track.onReceiveRtp.subscribe((rtp) => sink(rtp));
      }
    }
    await setLocalHostOnly(pc, await pc.createAnswer());
    return pc.localDescription!.sdp;
  }

  async addCandidate(candidate: Candidate): Promise<void> {
    await this.connection().addIceCandidate(candidate);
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

  async answer(sdp: string, id: number): Promise<void> {
    if (!this.pc || id !== this.offerId || !this.pendingAnswer) return;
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
      this.dirty = false;
      const pc = this.pc;
      await setLocalHostOnly(pc, await pc.createOffer());
      this.offerId += 1;
      const answered = new Promise<string>((resolve) => {
        this.pendingAnswer = resolve;
      });
      this.sendOffer(pc.localDescription!.sdp, this.offerId);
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
