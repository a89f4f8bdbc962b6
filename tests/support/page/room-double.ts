import type {
  CreateRoom,
  LeaveReason,
  PrepareRooms,
  RemoteAudio,
  RemotePeer,
  RoomClient,
  RoomHandlers,
} from "../../../ui/voice/room-types";

// An in-page stand-in for the room server and client: every session (and every scripted
// participant) in the page that joins the same room name hears the others' published tracks.
// Passes are read, not verified: a JWT-shaped text whose payload carries `sub`, `name` and
// `video.room` / `video.canPublish`, as the real passes do.
// Tests reach the hooks at globalThis.__talvaneRoomDouble, so this module exports exactly what
// the real adapter does and a document can be built against it by a path alias.

interface Member {
  identity: string;
  name: string;
  canPublish: boolean;
  tracks: MediaStreamTrack[];
  // Absent for a scripted participant.
  client?: DoubleRoom;
}

export interface RoomCall {
  room: string;
  identity: string;
  call: "connect" | "setName" | "publish" | "disconnect";
  detail?: unknown;
}

const rooms = new Map<string, Member[]>();
const calls: RoomCall[] = [];
// Each track a client was given, by the room and the member that sent it.
const senders = new WeakMap<MediaStreamTrack, { room: string; identity: string }>();

class DoubleTrack implements RemoteAudio {
  readonly kind = "audio";
  private elements: HTMLAudioElement[] = [];
  constructor(readonly mediaStreamTrack: MediaStreamTrack) {}
  attach(): HTMLMediaElement {
    const element = document.createElement("audio");
    element.srcObject = new MediaStream([this.mediaStreamTrack]);
    this.elements.push(element);
    return element;
  }
  detach(): HTMLMediaElement[] {
    const detached = this.elements;
    this.elements = [];
    for (const element of detached) element.srcObject = null;
    return detached;
  }
}

function readPass(token: string): { room: string; identity: string; name: string; canPublish: boolean } {
  const payload = token.split(".")[1];
  if (!payload) throw new Error("invalid token");
  const claims = JSON.parse(atob(payload.replace(/-/g, "+").replace(/_/g, "/")));
  if (!claims.sub || !claims.video?.room) throw new Error("invalid token");
  return {
    room: claims.video.room,
    identity: claims.sub,
    name: claims.name ?? "",
    canPublish: claims.video.canPublish !== false,
  };
}

const others = (room: string, self: Member) => (rooms.get(room) ?? []).filter((member) => member !== self);

// Events reach clients asynchronously, as they would from a server.
const later = (fn: () => void) => setTimeout(fn, 0);

class DoubleRoom implements RoomClient {
  handlers?: RoomHandlers;
  room = "";
  self?: Member;
  // Remote tracks this client was given, per sending member.
  received = new Map<Member, DoubleTrack[]>();
  private open = false;

  listen(handlers: RoomHandlers): void {
    this.handlers = handlers;
  }

  async connect(url: string, token: string, localLab: boolean): Promise<void> {
    // The real client would miss the events raised while it joins.
    if (!this.handlers) throw new Error("subscribe before connecting");
    let pass: ReturnType<typeof readPass>;
    try {
      pass = readPass(token);
    } catch (error) {
      // As the real client does: a failed connect raises disconnected at once, then rejects.
      this.handlers.disconnected("lost");
      throw error;
    }
    calls.push({ room: pass.room, identity: pass.identity, call: "connect", detail: { url, localLab } });
    await new Promise((resolve) => setTimeout(resolve, 5));
    const self: Member = { identity: pass.identity, name: pass.name, canPublish: pass.canPublish, tracks: [], client: this };
    const present = rooms.get(pass.room) ?? [];
    rooms.set(pass.room, [...present, self]);
    this.room = pass.room;
    this.self = self;
    this.open = true;
    for (const member of present) {
      member.client?.emit((handlers) => handlers.members());
      for (const track of member.tracks) this.deliver(member, track);
    }
  }

  async setName(name: string): Promise<void> {
    const self = this.joined();
    calls.push({ room: this.room, identity: self.identity, call: "setName", detail: name });
    self.name = name;
    for (const member of others(this.room, self)) member.client?.emit((handlers) => handlers.members());
  }

  async publish(track: MediaStreamTrack): Promise<void> {
    const self = this.joined();
    calls.push({ room: this.room, identity: self.identity, call: "publish", detail: track.kind });
    if (!self.canPublish) throw new Error("insufficient permissions");
    publishFrom(this.room, self, track);
  }

  // The double has no connection to watch.
  async bytesReceived(): Promise<number | null> {
    return null;
  }

  participants(): RemotePeer[] {
    if (!this.open || !this.self) return [];
    return others(this.room, this.self).map(({ identity, name }) => ({ identity, name }));
  }

  async disconnect(): Promise<void> {
    if (!this.open || !this.self) return;
    calls.push({ room: this.room, identity: this.self.identity, call: "disconnect" });
    this.lost("disconnected");
  }

  // Reconnecting keeps the client in the room; disconnected takes it out, for the reason given.
  lost(event: "reconnecting" | "disconnected", reason: LeaveReason = "lost"): void {
    const handlers = this.handlers;
    if (event === "disconnected" && this.self) {
      this.open = false;
      leave(this.room, this.self);
      for (const tracks of this.received.values()) for (const track of tracks) track.mediaStreamTrack.stop();
      this.received.clear();
    }
    later(() => (event === "reconnecting" ? handlers?.reconnecting() : handlers?.disconnected(reason)));
  }

  deliver(from: Member, track: MediaStreamTrack): void {
    const remote = new DoubleTrack(track.clone());
    senders.set(remote.mediaStreamTrack, { room: this.room, identity: from.identity });
    this.received.set(from, [...(this.received.get(from) ?? []), remote]);
    this.emit((handlers) => handlers.trackSubscribed(remote, { identity: from.identity, name: from.name }));
  }

  drop(from: Member): void {
    for (const track of this.received.get(from) ?? []) {
      this.emit((handlers) => handlers.trackUnsubscribed(track));
      later(() => track.mediaStreamTrack.stop());
    }
    this.received.delete(from);
  }

  emit(event: (handlers: RoomHandlers) => void): void {
    later(() => {
      if (this.open && this.handlers) event(this.handlers);
    });
  }

  private joined(): Member {
    if (!this.open || !this.self) throw new Error("not connected");
    return this.self;
  }
}

function publishFrom(room: string, from: Member, track: MediaStreamTrack): void {
  from.tracks.push(track);
  for (const member of others(room, from)) member.client?.deliver(from, track);
}

function leave(room: string, member: Member): void {
  rooms.set(room, others(room, member));
  for (const other of rooms.get(room) ?? []) {
    other.client?.drop(member);
    other.client?.emit((handlers) => handlers.members());
  }
}

function find(room: string, identity: string): Member {
  const member = rooms.get(room)?.find((candidate) => candidate.identity === identity);
  if (!member) throw new Error(`${identity} is not in ${room}`);
  return member;
}

const hooks = {
  calls,
  // Room name to the identities in it, in order of arrival.
  rooms(): Record<string, string[]> {
    return Object.fromEntries([...rooms].map(([room, members]) => [room, members.map((member) => member.identity)]));
  },
  published(room: string, identity: string): number {
    return find(room, identity).tracks.length;
  },
  sender(track: MediaStreamTrack): { room: string; identity: string } | undefined {
    return senders.get(track);
  },
  // A participant without a client of its own, driven by the test.
  join(room: string, identity: string, name = ""): void {
    const member: Member = { identity, name, canPublish: true, tracks: [] };
    const present = rooms.get(room) ?? [];
    rooms.set(room, [...present, member]);
    for (const other of present) other.client?.emit((handlers) => handlers.members());
  },
  publish(room: string, identity: string, track: MediaStreamTrack): void {
    publishFrom(room, find(room, identity), track);
  },
  rename(room: string, identity: string, name: string): void {
    const member = find(room, identity);
    member.name = name;
    for (const other of others(room, member)) other.client?.emit((handlers) => handlers.members());
  },
  // What a lost connection, or the server ending the room, raises at a session's client.
  raise(room: string, identity: string, event: "reconnecting" | "disconnected", reason?: LeaveReason): void {
    const client = find(room, identity).client;
    if (!client) throw new Error(`${identity} has no client in ${room}`);
    client.lost(event, reason);
  },
};

export type RoomDouble = typeof hooks;

(globalThis as { __talvaneRoomDouble?: RoomDouble }).__talvaneRoomDouble = hooks;

export const createRoom: CreateRoom = () => new DoubleRoom();

export const prepareRooms: PrepareRooms = async () => undefined;
