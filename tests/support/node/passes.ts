import { AccessToken, type VideoGrant } from "livekit-server-sdk";
import { seatGrants, type SeatGrant } from "../../../ui/rules/seats";

// The lab's project credentials in the tests (LiveKit's server wants a secret of 32 or more).
export const LAB_KEY = "APIlabtests";
export const LAB_SECRET = "lab-tests-secret-0123456789abcdef0123";

// A room pass as LiveKit's own SDK signs it: the identity may join the room, publish and
// subscribe unless the grant says otherwise.
export async function pass(
  identity: string,
  room: string,
  grant: Partial<VideoGrant> = {},
  secret = LAB_SECRET,
  key = LAB_KEY,
): Promise<string> {
  const token = new AccessToken(key, secret, { identity, ttl: 600 });
  token.addGrant({ room, roomJoin: true, canPublish: true, canSubscribe: true, canUpdateOwnMetadata: true, ...grant });
  return token.toJwt();
}

// The grant of one slot of a seat's pass as the host signs it, in the room "<session>-<room>".
export function hostSeatGrant(session: string, grant: SeatGrant) {
  return {
    canPublish: grant.publish,
    canPublishData: false,
    canSubscribe: true,
    canUpdateOwnMetadata: true,
    room: `${session}-${grant.room}`,
    roomJoin: true,
  };
}

// One seat's passes by slot as its invitation carries them: identity "seat<n>", rooms named
// "<session>-<room>" by its grants, and an empty text for the slot it holds no grant in.
export async function invitationPasses(seat: number, session = "s"): Promise<[string, string, string]> {
  const passes = await Promise.all(
    seatGrants(seat).map((grant) =>
      grant ? pass(`seat${seat}`, `${session}-${grant.room}`, { canPublish: grant.publish }) : "",
    ),
  );
  return passes as [string, string, string];
}
