import { DisconnectReason, Room, RoomEvent, Track, type LocalTrackPublication } from "livekit-client";
import { withoutPass } from "../common/errors";
import type { CreateRoom, LeaveReason, RoomClient, RoomHandlers } from "./room-types";

const leaveReasons: Partial<Record<DisconnectReason, LeaveReason>> = {
  // The server keeps the newest participant of an identity and removes the older one.
  [DisconnectReason.DUPLICATE_IDENTITY]: "replaced",
  [DisconnectReason.SERVER_SHUTDOWN]: "shutdown",
  [DisconnectReason.ROOM_DELETED]: "closed",
  [DisconnectReason.ROOM_CLOSED]: "closed",
  [DisconnectReason.PARTICIPANT_REMOVED]: "removed",
};

const withoutToken = (error: unknown, token: string): unknown =>
  error instanceof Error && token && error.message.includes(token) ? new Error(withoutPass(error.message, token)) : error;

// The only module that knows the room client library; tests swap it for an in-page double.
export const createRoom: CreateRoom = (): RoomClient => {
  const room = new Room({ adaptiveStream: false, dynacast: false, disconnectOnPageLeave: true });
  let published: LocalTrackPublication | undefined;
  return {
    listen(handlers: RoomHandlers) {
      room
        .on(RoomEvent.ParticipantConnected, () => handlers.members())
        .on(RoomEvent.ParticipantDisconnected, () => handlers.members())
        .on(RoomEvent.ParticipantNameChanged, () => handlers.members())
        .on(RoomEvent.TrackSubscribed, (track, _publication, participant) => handlers.trackSubscribed(track, participant))
        .on(RoomEvent.TrackUnsubscribed, (track) => handlers.trackUnsubscribed(track))
        .on(RoomEvent.Reconnecting, () => handlers.reconnecting())
        // Signalling alone lost: media may still flow, but the session no longer learns who
        // joins or leaves, and a console must not stay on air unseen while its client retries.
        .on(RoomEvent.SignalReconnecting, () => handlers.reconnecting())
        .on(RoomEvent.Disconnected, (reason) => handlers.disconnected((reason !== undefined && leaveReasons[reason]) || "lost"));
    },
    async connect(url, token, loopback) {
      try {
        await room.connect(url, token, loopback ? { rtcConfig: { iceServers: [] } } : undefined);
      } catch (error) {
        throw withoutToken(error, token);
      }
    },
    setName: (name) => room.localParticipant.setName(name),
    async publish(track) {
      published = await room.localParticipant.publishTrack(track, { source: Track.Source.Microphone, dtx: true });
    },
    async bytesReceived() {
      const report = await published?.track?.getRTCStatsReport();
      let bytes: number | null = null;
      report?.forEach((stat: { type: string; bytesReceived?: unknown }) => {
        if (stat.type === "transport" && typeof stat.bytesReceived === "number") bytes = (bytes ?? 0) + stat.bytesReceived;
      });
      return bytes;
    },
    participants: () => Array.from(room.remoteParticipants.values(), ({ identity, name }) => ({ identity, name })),
    disconnect: () => room.disconnect(),
  };
};
