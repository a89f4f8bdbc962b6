// What the voice session needs of one room connection. Kept free of the room client library so
// an in-page double can stand in for it.

export interface RemoteAudio {
  readonly kind: string;
  readonly mediaStreamTrack: MediaStreamTrack;
  attach(): HTMLMediaElement;
  detach(): HTMLMediaElement[];
}

export interface RemotePeer {
  readonly identity: string;
  readonly name?: string;
}

// Why the server ended a joined room, in the console's own terms; "lost" is any other end.
export type LeaveReason = "replaced" | "shutdown" | "closed" | "removed" | "lost";

export interface RoomHandlers {
  // Participant connected, disconnected or renamed; the participant list already shows it.
  members(): void;
  trackSubscribed(track: RemoteAudio, peer: RemotePeer): void;
  trackUnsubscribed(track: RemoteAudio): void;
  reconnecting(): void;
  disconnected(reason: LeaveReason): void;
}

export interface RoomClient {
  // Subscribes to every event the session uses; called once, before connect.
  listen(handlers: RoomHandlers): void;
  // A server on this computer (the lab's, or one hosted on loopback) needs no ICE servers.
  connect(url: string, token: string, loopback: boolean): Promise<void>;
  setName(name: string): Promise<void>;
  publish(track: MediaStreamTrack): Promise<void>;
  // Bytes received so far on the connection that carries the published track (the server's
  // feedback on it keeps coming while the server lives); null before publishing, or unknown.
  bytesReceived(): Promise<number | null>;
  // Remote participants in order of arrival.
  participants(): RemotePeer[];
  disconnect(): Promise<void>;
}

export type CreateRoom = () => RoomClient;

// Gets the room client ready ahead of the first join, which would otherwise wait for it.
export type PrepareRooms = () => Promise<void>;
