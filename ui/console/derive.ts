import { seatGrants, seatNames, squadName, squadOf } from "../rules/seats";
import type { SessionState, Slot } from "../rules/types";
import { canChooseOutput } from "../voice/output-device";
import type { ConsoleController } from "./controller";
import type { AppState, Channel, ChannelIcon, ConsoleModel } from "./model";
import type { Modes } from "./modes";

const voiceActivation = "Voice activation";

// Slot 0 is the seat's own squad.
const channelNames = (seat: number): readonly string[] => [squadName(squadOf(seat)), "Shared Radio", "All Players"];
const channelIcons: readonly ChannelIcon[] = ["users", "radio", "megaphone"];
const slots: Slot[] = [0, 1, 2];

// What holds the talk on each channel, as this mode's inputs are named.
function talkLabels(state: AppState, modes: Modes): readonly string[] {
  if (modes.demo) return [voiceActivation, "Mouse 4", "Mouse 5"];
  const squad = state.voice.pushToTalk ? (modes.inHost ? (state.voice.squadKey ?? "Talk button") : "V") : voiceActivation;
  return modes.inHost ? [squad, ...state.shortcuts] : [squad, "R", "B"];
}

// The channels the seat has a grant in; the others are left out of every list.
function channelsOf(state: AppState, modes: Modes, session: SessionState | null): Channel[] {
  const grants = seatGrants(state.seat);
  const names = channelNames(state.seat);
  const labels = talkLabels(state, modes);
  return slots.flatMap((index): Channel[] => {
    const grant = grants[index];
    if (!grant) return [];
    return [
      {
        index,
        name: names[index],
        members: session?.members[index] ?? [],
        keyLabel: grant.publish ? labels[index] : "Listen only",
        icon: channelIcons[index],
        publishes: grant.publish,
      },
    ];
  });
}

export function buildModel(controller: ConsoleController): ConsoleModel {
  const { state, modes } = controller;
  const source = controller.source();
  const { session } = source;
  const invitation = state.invitationMode === true;

  const sendingChannel: Slot | null = session && session.sending >= 0 ? (session.sending as Slot) : null;
  const transmitting = sendingChannel !== null && !state.mute && !state.deaf;
  const incomingChannel: Slot | null = session ? (slots.find((i) => session.speakers[i].length > 0) ?? null) : null;

  const displayName = (seat: number): string => {
    if (!invitation) return seatNames[seat] ?? "";
    if (seat === state.seat) return state.nickname.trim() || "You";
    return session?.aliases[seat] ?? `Player ${seat + 1}`;
  };
  const seatOf = (name: string): number => (seatNames as readonly string[]).indexOf(name);
  // Everyone heard on the channel, the console itself while it transmits there, in seat order
  // (voices that are no seat last) so that the list does not reorder as people start and stop.
  const heard = (channel: Slot): string[] => {
    const own = seatNames[state.seat];
    const others = (session?.speakers[channel] ?? []).filter((name) => name !== own);
    const names = transmitting && sendingChannel === channel ? [own, ...others] : others;
    const rank = (name: string) => (seatOf(name) < 0 ? seatNames.length : seatOf(name));
    return names.sort((a, b) => rank(a) - rank(b) || a.localeCompare(b));
  };
  // The console itself reads "You"; in invitation mode the others read their display names.
  const shown = (name: string, withAliases: boolean): string => {
    if (name === seatNames[state.seat]) return "You";
    return withAliases && invitation && seatOf(name) >= 0 ? displayName(seatOf(name)) : name;
  };
  const speakerText = (channel: Slot): string =>
    heard(channel)
      .map((name) => shown(name, false))
      .join(", ");
  const heardNames = (channel: Slot): string[] => heard(channel).map((name) => shown(name, true));
  const speaking = (channel: Slot, seat: number): boolean => heard(channel).includes(seatNames[seat]);

  return {
    state,
    modes,
    live: state.status === "Live",
    joining: state.status === "Joining" || state.status === "Reconnecting…",
    reconnecting: state.status === "Reconnecting…",
    channels: channelsOf(state, modes, session),
    displayName,
    sendingChannel,
    transmitting,
    incomingChannel,
    speakerText,
    heardNames,
    speakerNames: (channel: Slot) => heardNames(channel).join(", "),
    speaking,
    connectedCount: session?.members[2].length ?? 0,
    canChooseOutput: canChooseOutput(),
    // The squad's key holds nothing while the squad is voice-activated.
    heldCount: Object.values(state.held).filter((key) => key !== "Squad" || state.voice.pushToTalk).length,
    meters: source.meters,
    act: controller,
  };
}
