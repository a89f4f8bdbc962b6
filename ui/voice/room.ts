import type { DisconnectReason, LocalTrackPublication, Room } from "livekit-client";
import { withoutPass } from "../common/errors";
import type { CreateRoom, LeaveReason, PrepareRooms, RoomClient, RoomHandlers } from "./room-types";

// Naming the parts used lets the build leave the rest of the library out.
const load = () =>
  import("livekit-client").then(({ DisconnectReason, Room, RoomEvent, Track }) => ({ DisconnectReason, Room, RoomEvent, Track }));
type Library = Awaited<ReturnType<typeof load>>;

let loaded: Promise<Library> | undefined;
// The room client library is most of the document's script: it is evaluated when a room is first
// joined, or earlier when asked to get ready, never before the console has been painted.
const library = (): Promise<Library> => (loaded ??= load());

export const prepareRooms: PrepareRooms = async () => {
  await library();
};

function leaveReason({ DisconnectReason: Reason }: Library, reason: DisconnectReason | undefined): LeaveReason {
  switch (reason) {
    // The server keeps the newest participant of an identity and removes the older one.
    case Reason.DUPLICATE_IDENTITY:
      return "replaced";
    case Reason.SERVER_SHUTDOWN:
      return "shutdown";
    case Reason.ROOM_DELETED:
    case Reason.ROOM_CLOSED:
      return "closed";
    case Reason.PARTICIPANT_REMOVED:
      return "removed";
    default:
      return "lost";
  }
}

function subscribe(lib: Library, room: Room, handlers: RoomHandlers): void {
  const { RoomEvent } = lib;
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
    .on(RoomEvent.Disconnected, (reason) => handlers.disconnected(leaveReason(lib, reason)));
}

// The library opens an audio context of its own for every room it joins and keeps it running: one
// more audio output rendering silence per room. Nothing is played through it (every voice is
// heard through the session's own context), so it is closed once the room is joined. The library
// keeps no public handle on it; a room without one is left as it is.
function closeOwnAudio(room: Room): void {
  const own = (room as unknown as { audioContext?: AudioContext }).audioContext;
  if (own && own.state !== "closed") own.close().catch(() => undefined);
}

const withoutToken = (error: unknown, token: string): unknown =>
  error instanceof Error && token && error.message.includes(token) ? new Error(withoutPass(error.message, token)) : error;

// The only module that knows the room client library; tests swap it for an in-page double. The
// library's room is made, and subscribed to, when connecting.
export const createRoom: CreateRoom = (): RoomClient => {
  let handlers: RoomHandlers | undefined;
  let room: Room | undefined;
  let left = false;
  let published: LocalTrackPublication | undefined;
  const joined = (): Room => {
    if (!room) throw new Error("Not connected");
    return room;
  };
  return {
    listen(given: RoomHandlers) {
      handlers = given;
    },
    async connect(url, token, loopback) {
      const lib = await library();
      // Left while the library was made ready: nothing to join.
      if (left) throw new Error("Disconnected");
      room = new lib.Room({ adaptiveStream: false, dynacast: false, disconnectOnPageLeave: true });
      if (handlers) subscribe(lib, room, handlers);
      try {
        await room.connect(url, token, loopback ? { rtcConfig: { iceServers: [] } } : undefined);
      } catch (error) {
        throw withoutToken(error, token);
      }
      closeOwnAudio(room);
    },
    setName: async (name) => joined().localParticipant.setName(name),
    async publish(track) {
      const { Track } = await library();
      published = await joined().localParticipant.publishTrack(track, { source: Track.Source.Microphone, dtx: true });
    },
    async bytesReceived() {
      const report = await published?.track?.getRTCStatsReport();
      let bytes: number | null = null;
      report?.forEach((stat: { type: string; bytesReceived?: unknown }) => {
        if (stat.type === "transport" && typeof stat.bytesReceived === "number") bytes = (bytes ?? 0) + stat.bytesReceived;
      });
      return bytes;
    },
    participants: () => (room ? Array.from(room.remoteParticipants.values(), ({ identity, name }) => ({ identity, name })) : []),
    async disconnect() {
      left = true;
      await room?.disconnect();
    },
  };
};
