// Who sits where, which rooms each seat joins and speaks in, and where a held talk key sends the
// microphone. Pure rules shared by the invitation reader, the voice session and the console.

export const seatNames = ["Sam", "Riley", "Alex", "Jordan", "Quinn", "Taylor", "Morgan", "Casey"] as const;

// Every seat number, in seat order.
export const seats: readonly number[] = Object.freeze(seatNames.map((_, seat) => seat));

export type SquadName = "a" | "b";
export type RoomName = SquadName | "radio" | "all";

export interface SeatGrant {
  room: RoomName;
  publish: boolean;
}

// Slot 0 squad room, slot 1 radio (leaders only), slot 2 all.
export type GrantSlots = readonly [SeatGrant, SeatGrant | null, SeatGrant];

export const routeNames = ["a", "radio", "all"] as const;
export type RouteName = (typeof routeNames)[number];

// Names of the talk function, not of a physical button.
export type TalkKey = "Mouse4" | "Mouse5";
export type HeldName = TalkKey | "both";

// Each squad's seats, its leader first.
export const squads: Readonly<Record<SquadName, readonly number[]>> = Object.freeze({
  a: Object.freeze([0, 2, 3, 4]),
  b: Object.freeze([1, 5, 6, 7]),
});

export const squadName = (squad: SquadName): string => `Squad ${squad.toUpperCase()}`;

// The host of a session takes Squad A's leader seat; the others are handed out.
export const hostSeat = squads.a[0];

export const squadOf = (seat: number): SquadName => (squads.a.includes(seat) ? "a" : "b");

const leaderGrants = (squad: SquadName): GrantSlots =>
  Object.freeze([
    Object.freeze({ room: squad, publish: true }),
    Object.freeze({ room: "radio", publish: true }),
    Object.freeze({ room: "all", publish: true }),
  ] as const);

const memberGrants = (squad: SquadName): GrantSlots =>
  Object.freeze([Object.freeze({ room: squad, publish: true }), null, Object.freeze({ room: "all", publish: false })] as const);

// The squad leaders (seats 0 and 1) hold the shared radio.
export const isLeader = (seat: number): boolean => squads[squadOf(seat)][0] === seat;

const grantTable: readonly GrantSlots[] = seats.map((seat) =>
  isLeader(seat) ? leaderGrants(squadOf(seat)) : memberGrants(squadOf(seat)),
);

export function seatGrants(seat: number): GrantSlots {
  if (!Number.isInteger(seat) || seat < 0 || seat >= seats.length) throw new Error("Unknown seat");
  return grantTable[seat];
}

// The seats whose grants reach the room, in seat order.
export const roomSeats = (room: RoomName): number[] =>
  seats.filter((seat) => grantTable[seat].some((grant) => grant?.room === room));

export function squadLabel(seat: number): string {
  const squad = seatGrants(seat)[0].room as SquadName;
  const role = isLeader(seat) ? "Radio" : `Player ${squads[squad].indexOf(seat) + 1}`;
  return `${squadName(squad)} \u00b7 ${role}`;
}

export interface TalkInput {
  speech: boolean;
  held?: readonly string[];
  grants: readonly RouteName[];
  muted: boolean;
  connected: boolean;
}

const keyRoutes: Readonly<Record<HeldName, readonly RouteName[]>> = {
  Mouse4: ["radio"],
  Mouse5: ["all"],
  both: ["a", "radio"],
};

export function talkRoutes(input: TalkInput): RouteName[] {
  if (!input.connected || input.muted) return [];
  const held = [...new Set(input.held ?? [])];
  // Two talk keys at once send nothing rather than guessing.
  if (held.length > 1) return [];
  let candidate: readonly RouteName[];
  if (held.length === 1) {
    candidate = Object.hasOwn(keyRoutes, held[0]) ? keyRoutes[held[0] as HeldName] : [];
  } else {
    candidate = input.speech ? ["a"] : [];
  }
  // A key the seat may not use silences it; it never falls back to the squad route.
  return candidate.every((route) => input.grants.includes(route)) ? [...candidate] : [];
}

// A hosted session's passes name the seat by number, the lab's by its name.
const invitationIdentities: readonly string[] = seats.map((seat) => `seat${seat}`);

export function peerId(identity: string, invitation: boolean): number {
  return (invitation ? invitationIdentities : (seatNames as readonly string[])).indexOf(identity);
}
