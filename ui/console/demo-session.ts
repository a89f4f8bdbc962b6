import { levelOf } from "../rules/levels";
import { roomSeats, routeNames, seatNames, squadOf, squads, talkRoutes, type TalkKey } from "../rules/seats";
import type { SessionState, Slot } from "../rules/types";
import { sideGains, type ChannelsHeard } from "../voice/mixer";
import type { Meters } from "../voice/session";
import type { AppState, SessionSource } from "./model";

// Demo mode has no rooms and no sound. It plays the session Squad A's leader would have with
// every seat present: the other radio operator talks on the radio whenever the console can hear
// them, and the console's own talk keys go where the talk-route rule sends them.
const seat = squads.a[0];
const radio: Slot = 1;
const speaker = roomSeats("radio").find((other) => other !== seat)!;
const members: SessionState["members"] = [roomSeats(squadOf(seat)), roomSeats("radio"), roomSeats("all")];

// Metered as a voice of this loudness would be, through the channel's level, the speaker's and
// the channel's pan.
const DEMO_VOICE = 0.5;

function heardSpeaker(state: AppState): boolean {
  const name = seatNames[speaker];
  return (
    !state.deaf &&
    !state.disabled[radio] &&
    !state.disabled[name] &&
    levelOf(state.levels, radio) > 0 &&
    levelOf(state.levels, name) > 0
  );
}

// The talk keys alone send: there is no squad voice to activate.
function sending(state: AppState): number {
  const [route] = talkRoutes({
    speech: false,
    held: Object.values(state.held).filter((key): key is TalkKey => key !== "Squad"),
    grants: ["radio", "all"],
    muted: state.mute || state.deaf,
    connected: true,
  });
  return route ? routeNames.indexOf(route) : -1;
}

function meters(state: AppState, session: SessionState): Meters {
  const heard: ChannelsHeard = [
    [0, 0],
    [0, 0],
    [0, 0],
  ];
  const incoming = ([0, 1, 2] as Slot[]).find((slot) => session.speakers[slot].length > 0);
  if (incoming !== undefined) {
    const played = (DEMO_VOICE * levelOf(state.levels, incoming) * levelOf(state.levels, session.speakers[incoming][0])) / 10000;
    const [left, right] = sideGains(state.pan[incoming]);
    heard[incoming] = [played * left, played * right];
  }
  return { heard, send: { slot: session.sending, peak: session.sending < 0 ? 0 : DEMO_VOICE } };
}

// The demo's session as the console's state makes it now, in the voice session's own record.
export function demoSource(state: AppState): SessionSource {
  const session: SessionState = {
    members,
    speakers: [[], [], []],
    sending: sending(state),
    aliases: {},
  };
  if (heardSpeaker(state)) session.speakers[radio] = [seatNames[speaker]];
  return { session, meters: () => meters(state, session) };
}
