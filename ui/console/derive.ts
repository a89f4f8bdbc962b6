import { levelOf } from "../rules/levels";
import { roomSeats, seatGrants, seatNames, squadName, squadOf, talkRoutes, type TalkKey } from "../rules/seats";
import type { Slot } from "../rules/types";
import { canChooseOutput } from "../voice/output-device";
import type { ConsoleController } from "./controller";
import { demoMeters } from "./demo-meters";
import type { AppState, Channel, ChannelIcon, ConsoleModel } from "./model";
import type { Modes } from "./modes";

const voiceActivation = "Voice activation";

const channelTable: { name: string; members: number[]; keyLabel: string; icon: ChannelIcon }[] = [
  { name: squadName("a"), members: roomSeats("a"), keyLabel: voiceActivation, icon: "users" },
  { name: "Shared Radio", members: roomSeats("radio"), keyLabel: "Mouse 4", icon: "radio" },
  { name: "All Players", members: roomSeats("all"), keyLabel: "Mouse 5", icon: "megaphone" },
];
const slots: Slot[] = [0, 1, 2];

function channelsOf(state: AppState, modes: Modes): Channel[] {
  if (modes.demo) return slots.map((index) => ({ index, ...channelTable[index], publishes: true }));
  const grants = seatGrants(state.seat);
  return slots.flatMap((index): Channel[] => {
    const grant = grants[index];
    if (!grant) return [];
    const row = channelTable[index];
    const talkLabel = modes.inHost ? state.shortcuts[index - 1] : index === 1 ? "R" : "B";
    const squadLabel = state.voice.pushToTalk ? (modes.inHost ? "Talk button" : "V") : voiceActivation;
    return [
      {
        index,
        name: index === 0 ? squadName(squadOf(state.seat)) : row.name,
        members: state.sessionState?.members[index] ?? [],
        keyLabel: grant.publish ? (index === 0 ? squadLabel : talkLabel) : "Listen only",
        icon: row.icon,
        publishes: grant.publish,
      },
    ];
  });
}

// In demo mode the console plays the route rule itself, as if connected with both talk routes.
function demoSending(state: AppState): Slot | null {
  const [route] = talkRoutes({
    speech: false,
    held: Object.values(state.held).filter((key): key is TalkKey => key !== "Squad"),
    grants: ["radio", "all"],
    muted: state.mute || state.deaf,
    connected: true,
  });
  return route === "radio" ? 1 : route === "all" ? 2 : null;
}

function demoSpeaker(state: AppState): boolean {
  return (
    !state.deaf &&
    !state.disabled[1] &&
    !state.disabled.Riley &&
    levelOf(state.levels, 1) > 0 &&
    levelOf(state.levels, "Riley") > 0
  );
}

export function buildModel(controller: ConsoleController): ConsoleModel {
  const { state, modes } = controller;
  const { connectable } = modes;
  const session = state.sessionState;
  const invitation = state.invitationMode === true;

  const sendingChannel: Slot | null = connectable
    ? session && session.sending >= 0
      ? (session.sending as Slot)
      : null
    : demoSending(state);
  const transmitting = sendingChannel !== null && !state.mute && !state.deaf;
  const incomingChannel: Slot | null = connectable
    ? session
      ? (slots.find((i) => session.speakers[i].length > 0) ?? null)
      : null
    : demoSpeaker(state)
      ? 1
      : null;

  const displayName = (seat: number): string => {
    if (!invitation) return seatNames[seat] ?? "";
    if (seat === state.seat) return state.nickname.trim() || "You";
    return session?.aliases[seat] ?? `Player ${seat + 1}`;
  };
  const speakerList = (channel: Slot): string[] => {
    if (connectable) return session?.speakers[channel] ?? [];
    return channel === 1 && incomingChannel === 1 ? ["Riley"] : [];
  };
  const seatOf = (name: string): number => (seatNames as readonly string[]).indexOf(name);
  // Everyone heard on the channel, the console itself while it transmits there, in seat order
  // (voices that are no seat last) so that the list does not reorder as people start and stop.
  const heard = (channel: Slot): string[] => {
    const own = seatNames[state.seat];
    const others = speakerList(channel).filter((name) => name !== own);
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
    channels: channelsOf(state, modes),
    displayName,
    sendingChannel,
    transmitting,
    incomingChannel,
    speakerText,
    heardNames,
    speakerNames: (channel: Slot) => heardNames(channel).join(", "),
    speaking,
    connectedCount: connectable ? (session?.members[2].length ?? 0) : 8,
    canChooseOutput: canChooseOutput(),
    // The squad's key holds nothing while the squad is voice-activated.
    heldCount: Object.values(state.held).filter((key) => key !== "Squad" || state.voice.pushToTalk).length,
    meters: connectable
      ? () => controller.meters()
      : () => demoMeters(state, incomingChannel, transmitting ? sendingChannel : null),
    act: controller,
  };
}
