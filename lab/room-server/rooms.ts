import { randomBytes } from "node:crypto";
import { Room as RoomInfo } from "@livekit/protocol";

// What the registry needs of a joined participant.
export interface Member {
  readonly sid: string;
  readonly identity: string;
}

export function newSid(prefix: string): string {
  return `${prefix}_${randomBytes(6).toString("base64url")}`;
}

export class Room<M extends Member> {
  readonly sid = newSid("RM");
  readonly created = Date.now();
  // Insertion order is arrival order.
  readonly members = new Map<string, M>();

  constructor(readonly name: string) {}

  others(member: M): M[] {
    return [...this.members.values()].filter((other) => other.sid !== member.sid);
  }

  info(): RoomInfo {
    return new RoomInfo({
      sid: this.sid,
      name: this.name,
      creationTime: BigInt(Math.floor(this.created / 1000)),
      creationTimeMs: BigInt(this.created),
      numParticipants: this.members.size,
    });
  }
}

// Rooms exist while someone is in them.
export class RoomRegistry<M extends Member> {
  private readonly rooms = new Map<string, Room<M>>();

  // Returns the room and the member of the same identity it replaces, if any.
  join(name: string, member: M): { room: Room<M>; replaced?: M } {
    let room = this.rooms.get(name);
    if (!room) {
      room = new Room<M>(name);
      this.rooms.set(name, room);
    }
    const replaced = [...room.members.values()].find((other) => other.identity === member.identity);
    if (replaced) room.members.delete(replaced.sid);
    room.members.set(member.sid, member);
    return { room, replaced };
  }

  leave(room: Room<M>, member: M): boolean {
    const present = room.members.get(member.sid) === member;
    if (present) room.members.delete(member.sid);
    if (room.members.size === 0 && this.rooms.get(room.name) === room) this.rooms.delete(room.name);
    return present;
  }

  all(): Room<M>[] {
    return [...this.rooms.values()];
  }
}
