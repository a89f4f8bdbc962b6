import {
  DisconnectReason,
  JoinResponse,
  LeaveRequest,
  LeaveRequest_Action,
  ParticipantInfo,
  ParticipantInfo_Kind,
  ParticipantInfo_State,
  ParticipantPermission,
  ParticipantUpdate,
  Pong,
  RequestResponse,
  RequestResponse_Reason,
  ServerInfo,
  ServerInfo_Edition,
  SessionDescription,
  SignalTarget,
  TrackInfo,
  TrackPublishedResponse,
  TrackSource,
  TrackType,
  TrickleRequest,
  type AddTrackRequest,
} from "@livekit/protocol";
import type { RtpPacket } from "werift";
import { checkDescription, MAX_CANDIDATES, MAX_OFFER_SECTIONS, OverBounds } from "./bounds.ts";
import { logEvent, type LogSink } from "./log.ts";
import { Downlink, Forwarder, Uplink, type Candidate, type PeerState } from "./media.ts";
import type { RoomPass } from "./pass.ts";
import { newSid, type Room, type RoomRegistry } from "./rooms.ts";
import type { Request, Response, SignalChannel } from "./signal.ts";

const SERVER_PROTOCOL = 16;

interface Publication {
  info: TrackInfo;
  cid: string;
  forwarder: Forwarder;
}

export interface Lab {
  registry: RoomRegistry<Participant>;
  log: LogSink;
  version: string;
  // Keep-alive, in seconds: how often the client pings, and how long silence may last.
  pingInterval: number;
  pingTimeout: number;
}

// One participant in one room: its signalling, its state as the other participants see it,
// and its two peer connections.
export class Participant {
  readonly sid = newSid("PA");
  readonly identity: string;
  private readonly joinedAt = Date.now();
  private name: string;
  private metadata = "";
  private attributes: Record<string, string> = {};
  private version = 0;
  private publication?: Publication;
  private room?: Room<Participant>;
  private ended = false;
  // ICE candidates received so far, in descriptions and trickled.
  private readonly candidates = new Set<string>();
  private readonly uplink: Uplink;
  private readonly downlink: Downlink;
  private channel!: SignalChannel;

  constructor(
    private readonly lab: Lab,
    private readonly pass: RoomPass,
  ) {
    this.identity = pass.identity;
    this.name = pass.name;
    this.uplink = new Uplink(
      (state) => this.peerState("publisher", state),
      (trackId) => this.acceptTrack(trackId),
    );
    this.downlink = new Downlink(
      (sdp, id) => this.send({ case: "offer", value: new SessionDescription({ type: "offer", sdp, id }) }),
      (state) => this.peerState("subscriber", state),
      (error) => this.end(`subscriber negotiation failed: ${String(error)}`, DisconnectReason.STATE_MISMATCH),
    );
  }

  attach(channel: SignalChannel): void {
    this.channel = channel;
  }

  join(): void {
    const { room, replaced } = this.lab.registry.join(this.pass.room, this);
    this.room = room;
    replaced?.end("identity joined again", DisconnectReason.DUPLICATE_IDENTITY);
    this.log("join");
    const others = room.others(this);
    const self = this.info();
    this.send({
      case: "join",
      value: new JoinResponse({
        room: room.info(),
        participant: self,
        otherParticipants: others.map((other) => other.info()),
        serverVersion: this.lab.version,
        serverInfo: new ServerInfo({
          edition: ServerInfo_Edition.Standard,
          version: this.lab.version,
          protocol: SERVER_PROTOCOL,
          nodeId: "lab",
        }),
        subscriberPrimary: false,
        pingInterval: this.lab.pingInterval,
        pingTimeout: this.lab.pingTimeout,
      }),
    });
    for (const other of others) {
      other.sendUpdate([self]);
      if (other.publication) this.subscribe(other);
    }
  }

  async handle(request: Request): Promise<void> {
    if (this.ended) return;
    switch (request.case) {
      case "offer": {
        this.addCandidates(checkDescription(request.value.sdp, MAX_OFFER_SECTIONS));
        const sdp = await this.uplink.answer(request.value.sdp);
        this.send({ case: "answer", value: new SessionDescription({ type: "answer", sdp, id: request.value.id }) });
        return;
      }
      case "answer":
        this.addCandidates(checkDescription(request.value.sdp, this.downlink.offeredSections));
        await this.downlink.answer(request.value.sdp, request.value.id);
        return;
      case "trickle":
        this.addCandidates([request.value.candidateInit]);
        await this.trickle(request.value);
        return;
      case "addTrack":
        this.addTrack(request.value);
        return;
      case "updateMetadata":
        this.updateMetadata(request.value.requestId, request.value.name, request.value.metadata, request.value.attributes);
        return;
      case "ping":
        this.send({ case: "pong", value: BigInt(Date.now()) });
        return;
      case "pingReq":
        this.send({
          case: "pongResp",
          value: new Pong({ lastPingTimestamp: request.value.timestamp, timestamp: BigInt(Date.now()) }),
        });
        return;
      case "leave":
        this.end("left", DisconnectReason.CLIENT_INITIATED, false);
        return;
      default:
        // Subscription, quality and mute hints: audio is forwarded as it comes.
        return;
    }
  }

  // Ends the participant's presence; `tell` sends the client a leave first.
  end(why: string, reason: DisconnectReason, tell = true): void {
    if (this.ended) return;
    this.ended = true;
    this.log("leave", { why });
    if (tell) {
      this.send({
        case: "leave",
        value: new LeaveRequest({ reason, action: LeaveRequest_Action.DISCONNECT, canReconnect: false }),
      });
    }
    this.channel.close();
    const room = this.room;
    if (room) {
      // A participant replaced by a newer session of its identity is no longer listed, and
      // the others must not read its departure as the newer one's.
      const listed = this.lab.registry.leave(room, this);
      const gone = this.info(ParticipantInfo_State.DISCONNECTED, reason);
      for (const other of room.others(this)) {
        other.publication?.forwarder.sinks.delete(this.sid);
        if (this.publication) other.unsubscribe(this.publication.info.sid);
        if (listed) other.sendUpdate([gone]);
      }
    }
    this.uplink.close();
    this.downlink.close();
  }

  info(state = ParticipantInfo_State.ACTIVE, disconnectReason = DisconnectReason.UNKNOWN_REASON): ParticipantInfo {
    return new ParticipantInfo({
      sid: this.sid,
      identity: this.identity,
      name: this.name,
      metadata: this.metadata,
      attributes: this.attributes,
      state,
      tracks: this.publication && state !== ParticipantInfo_State.DISCONNECTED ? [this.publication.info] : [],
      joinedAt: BigInt(Math.floor(this.joinedAt / 1000)),
      joinedAtMs: BigInt(this.joinedAt),
      version: this.version,
      permission: new ParticipantPermission({
        canSubscribe: this.pass.canSubscribe,
        canPublish: this.pass.canPublish,
        canPublishData: false,
        canUpdateMetadata: this.pass.canUpdateOwnMetadata,
      }),
      isPublisher: !!this.publication,
      kind: ParticipantInfo_Kind.STANDARD,
      disconnectReason,
    });
  }

  private addCandidates(candidates: string[]): void {
    for (const candidate of candidates) this.candidates.add(candidate);
    if (this.candidates.size > MAX_CANDIDATES) throw new OverBounds(`more than ${MAX_CANDIDATES} ICE candidates`);
  }

  private send(message: Response): void {
    this.channel.send(message);
  }

  private sendUpdate(participants: ParticipantInfo[]): void {
    this.send({ case: "update", value: new ParticipantUpdate({ participants }) });
  }

  private broadcast(): void {
    this.version += 1;
    const info = this.info();
    for (const member of this.room?.members.values() ?? []) member.sendUpdate([info]);
  }

  private addTrack(request: AddTrackRequest): void {
    const refuse = (why: string) => {
      this.log("publish refused", { why });
      this.send({
        case: "requestResponse",
        value: new RequestResponse({
          reason: RequestResponse_Reason.NOT_ALLOWED,
          message: why,
          request: { case: "addTrack", value: request },
        }),
      });
    };
    if (!this.pass.canPublish) return refuse("this room pass does not allow publishing");
    if (request.type !== TrackType.AUDIO) return refuse("only audio tracks are forwarded");
    if (this.publication) return refuse("one audio track per participant");
    const info = new TrackInfo({
      sid: newSid("TR"),
      type: TrackType.AUDIO,
      name: request.name,
      muted: request.muted,
      source: request.source === TrackSource.UNKNOWN ? TrackSource.MICROPHONE : request.source,
      mimeType: "audio/opus",
      disableDtx: request.disableDtx,
      stereo: false,
      stream: request.stream,
    });
    this.publication = { info, cid: request.cid, forwarder: new Forwarder() };
    this.log("publish", { track: info.sid });
    this.send({ case: "trackPublished", value: new TrackPublishedResponse({ cid: request.cid, track: info }) });
    this.broadcast();
    for (const other of this.room?.others(this) ?? []) other.subscribe(this);
  }

  // Only the accepted track of a participant allowed to publish is received at all.
  private acceptTrack(clientTrackId: string): ((rtp: RtpPacket) => void) | undefined {
    const publication = this.publication;
    if (!this.pass.canPublish || !publication || publication.cid !== clientTrackId) return undefined;
    return (rtp) => publication.forwarder.push(rtp);
  }

  private subscribe(publisher: Participant): void {
    const publication = publisher.publication;
    if (!publication || !this.pass.canSubscribe || this.ended) return;
    const trackSid = publication.info.sid;
    const sink = this.downlink.add(trackSid, `${publisher.sid}|${trackSid}`);
    publication.forwarder.sinks.set(this.sid, sink);
    this.log("subscribe", { track: trackSid, publisher: publisher.identity });
  }

  private unsubscribe(trackSid: string): void {
    this.downlink.remove(trackSid);
  }

  private updateMetadata(requestId: number, name: string, metadata: string, attributes: Record<string, string>): void {
    if (!this.pass.canUpdateOwnMetadata) {
      this.log("rename refused");
      this.send({
        case: "requestResponse",
        value: new RequestResponse({
          requestId,
          reason: RequestResponse_Reason.NOT_ALLOWED,
          message: "this room pass does not allow updating own metadata",
        }),
      });
      return;
    }
    this.name = name;
    this.metadata = metadata;
    for (const [key, value] of Object.entries(attributes)) {
      if (value === "") delete this.attributes[key];
      else this.attributes[key] = value;
    }
    this.log("rename");
    this.broadcast();
    this.send({ case: "requestResponse", value: new RequestResponse({ requestId, reason: RequestResponse_Reason.OK }) });
  }

  private async trickle(request: TrickleRequest): Promise<void> {
    let candidate: Candidate;
    try {
      candidate = JSON.parse(request.candidateInit) as Candidate;
    } catch {
      return;
    }
    // mDNS names are left out rather than looked up on the network; the client's own checks
    // still reach the server's loopback candidate.
    const address = candidate.candidate?.split(" ")[4];
    if (!address || address.endsWith(".local")) return;
    const link = request.target === SignalTarget.SUBSCRIBER ? this.downlink : this.uplink;
    await link.addCandidate(candidate).catch(() => undefined);
  }

  private peerState(which: string, state: PeerState): void {
    if (state === "connected" || state === "failed") this.log(`${which} ${state}`);
    if (state === "failed") this.end(`${which} connection failed`, DisconnectReason.STATE_MISMATCH);
  }

  private log(event: string, fields: Record<string, string> = {}): void {
    logEvent(this.lab.log, event, { room: this.pass.room, identity: this.identity, sid: this.sid, ...fields });
  }
}
