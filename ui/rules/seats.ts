// Who sits where, which rooms each seat joins and speaks in, and where a held talk key sends the
// microphone. Pure rules shared by the invitation reader, the voice session and the console.

export const seatNames = ["Sam", "Riley", "Alex", "Jordan", "Quinn", "Taylor", "Morgan", "Casey"] as const;

export type RoomName = "a" | "b" | "radio" | "all";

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

const squads: Record<"a" | "b", readonly number[]> = { a: [0, 2, 3, 4], b: [1, 5, 6, 7] };

const leaderGrants = (squad: "a" | "b"): GrantSlots =>
  Object.freeze([
    Object.freeze({ room: squad, publish: true }),
    Object.freeze({ room: "radio", publish: true }),
    Object.freeze({ room: "all", publish: true }),
  ] as const);

const memberGrants = (squad: "a" | "b"): GrantSlots =>
  Object.freeze([Object.freeze({ room: squad, publish: true }), null, Object.freeze({ room: "all", publish: false })] as const);

// Seats 0 and 1 lead their squads and hold the shared radio.
export const isLeader = (seat: number): boolean => seat < 2;

const grantTable: readonly GrantSlots[] = [0, 1, 2, 3, 4, 5, 6, 7].map((seat) => {
  const squad = squads.a.includes(seat) ? "a" : "b";
  return isLeader(seat) ? leaderGrants(squad) : memberGrants(squad);
});

export function seatGrants(seat: number): GrantSlots {
  if (!Number.isInteger(seat) || seat < 0 || seat > 7) throw new Error("Unknown seat");
  return grantTable[seat];
}

export function squadLabel(seat: number): string {
  const squad = seatGrants(seat)[0].room as "a" | "b";
  const role = isLeader(seat) ? "Radio" : `Player ${squads[squad].indexOf(seat) + 1}`;
  return `Squad ${squad.toUpperCase()} \u00b7 ${role}`;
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

const invitationIdentity = /^seat[0-7]$/;

export function peerId(identity: string, invitation: boolean): number {
  if (invitation) return invitationIdentity.test(identity) ? Number(identity[4]) : -1;
  return (seatNames as readonly string[]).indexOf(identity);
}
