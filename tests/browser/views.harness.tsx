// A stand-in for the App: holds console state and derives the on-air values the way the App
// does, so the views can be driven with session records no demo can produce.
import { render } from "preact";
import { useState } from "preact/hooks";
import { seatGrants, seatNames, talkRoutes } from "../../ui/seats";
import type { ConsoleModel, Channel, Status, View } from "../../ui/main/model";
import type { Pan, SessionState, Slot } from "../../ui/session/types";
import { ConsoleView, Footer, Header, SideColumn, Strips } from "../../ui/main/views";

export interface Scenario {
  mode: "demo" | "browser";
  seat?: number;
  status?: Status;
  invitationMode?: boolean;
  sessionState?: SessionState | null;
  view?: View;
}

const table: Omit<Channel, "publishes">[] = [
  { index: 0, name: "Squad A", members: [0, 2, 3, 4], keyLabel: "Voice activation", icon: "users" },
  { index: 1, name: "Shared Radio", members: [0, 1], keyLabel: "Mouse 4", icon: "radio" },
  { index: 2, name: "All Players", members: [0, 1, 2, 3, 4, 5, 6, 7], keyLabel: "Mouse 5", icon: "megaphone" },
];

function Harness({ scenario }: { scenario: Scenario }) {
  const connectable = scenario.mode !== "demo";
  const seat = scenario.seat ?? 0;
  const [view, setView] = useState<View>(scenario.view ?? "Console");
  const [selected, select] = useState<Slot>(seat < 2 ? 1 : 0);
  const [mute, setMute] = useState(false);
  const [deaf, setDeaf] = useState(false);
  const [levels, setLevels] = useState<Record<string | number, number>>({ 0: 85, 1: 72, 2: 65, Sam: 80, Riley: 72 });
  const [disabled, setDisabled] = useState<Record<string | number, boolean>>({});
  const [pan, setPans] = useState<[Pan, Pan, Pan]>(["Both", "Both", "Both"]);
  const [priority, setPriority] = useState<Slot | null>(1);
  const [held, setHeld] = useState<Record<string, "Mouse4" | "Mouse5">>({});
  const [sessionState, setSessionState] = useState(scenario.sessionState ?? null);
  (window as unknown as { setSessionState: typeof setSessionState }).setSessionState = setSessionState;

  const status = scenario.status ?? "Offline";
  const live = status === "Live";
  const invitationMode = scenario.invitationMode ?? false;
  const grants = seatGrants(seat);
  const channels: Channel[] = connectable
    ? table.flatMap((row) => {
        const grant = grants[row.index];
        if (!grant) return [];
        const name = row.index === 0 && grant.room === "b" ? "Squad B" : row.name;
        const keyLabel = !grant.publish ? "Listen only" : row.index === 0 ? "Voice activation" : row.index === 1 ? "R" : "B";
        return [{ ...row, name, keyLabel, members: sessionState?.members[row.index] ?? [], publishes: grant.publish }];
      })
    : table.map((row) => ({ ...row, publishes: true }));
  const displayName = (n: number) =>
    !invitationMode ? seatNames[n] : n === seat ? "You" : (sessionState?.aliases[n] ?? `Player ${n + 1}`);
  let sendingChannel: Slot | null = null;
  if (connectable) {
    if (sessionState && sessionState.sending >= 0) sendingChannel = sessionState.sending as Slot;
  } else {
    const [route] = talkRoutes({ speech: false, held: Object.values(held), grants: ["radio", "all"], muted: mute || deaf, connected: true });
    sendingChannel = route === "radio" ? 1 : route === "all" ? 2 : null;
  }
  const transmitting = sendingChannel !== null && !mute && !deaf;
  const demoSpeaker = !deaf && !disabled[1] && !disabled.Riley && (levels[1] ?? 100) > 0 && (levels.Riley ?? 100) > 0;
  const firstSpeaking = sessionState ? sessionState.speakers.findIndex((list) => list.length > 0) : -1;
  const incomingChannel: Slot | null = connectable ? (firstSpeaking >= 0 ? (firstSpeaking as Slot) : null) : demoSpeaker ? 1 : null;
  const speakerText = (c: Slot) => {
    if (transmitting && sendingChannel === c) return "You";
    if (connectable) return (sessionState?.speakers[c] ?? []).join(", ");
    return c === 1 && incomingChannel === 1 ? "Riley" : "";
  };
  const speakerNames = (c: Slot) => {
    if (transmitting && sendingChannel === c) return "You";
    if (invitationMode) return (sessionState?.speakers[c] ?? []).map((name) => displayName(seatNames.indexOf(name as never))).join(", ");
    return speakerText(c);
  };
  const toggle = (target: Slot | string) => setDisabled((map) => ({ ...map, [target]: !map[target] }));
  const press = (id: string, n: number) => setHeld((map) => ({ ...map, [id]: n === 1 ? "Mouse4" : "Mouse5" }));
  const release = (id: string) =>
    setHeld((map) => {
      const { [id]: _, ...rest } = map;
      return rest;
    });

  const model: ConsoleModel = {
    inHost: false,
    connectable,
    demo: !connectable,
    invitationMode,
    seat,
    status,
    live,
    joining: status === "Joining",
    view,
    selected,
    mute,
    deaf,
    levels,
    disabled,
    pan,
    priority,
    sessionState,
    held: Object.keys(held).length,
    channels,
    displayName,
    sendingChannel,
    transmitting,
    incomingChannel,
    speakerText,
    speakerNames,
    connectedCount: connectable ? (sessionState?.members[2].length ?? 0) : 8,
    setView: (next) => {
      if (!connectable) setHeld({});
      setView(next);
    },
    select,
    toggleMute: () => {
      setHeld({});
      setMute((on) => !on);
    },
    toggleDeaf: () => {
      setHeld({});
      setDeaf((on) => !on);
    },
    setLevel: (target, value) => setLevels((map) => ({ ...map, [target]: value })),
    toggleDisabled: toggle,
    setPan: (c, p) => setPans((list) => list.map((old, i) => (i === c ? p : old)) as [Pan, Pan, Pan]),
    togglePriority: (c) => setPriority((old) => (old === c ? null : c)),
    talkHandlers: (c) => ({
      onPointerDown: (event) => {
        if (event.button !== 0) return;
        event.currentTarget.setPointerCapture(event.pointerId);
        press(`p${event.pointerId}`, c);
      },
      onPointerUp: (event) => release(`p${event.pointerId}`),
      onLostPointerCapture: (event) => release(`p${event.pointerId}`),
      onPointerCancel: () => setHeld({}),
      onKeyDown: (event) => {
        if (event.key !== " " && event.key !== "Enter") return;
        event.preventDefault();
        press(`focus${c}`, c);
      },
      onKeyUp: (event) => {
        if (event.key === " " || event.key === "Enter") release(`focus${c}`);
      },
      onBlur: () => release(`focus${c}`),
    }),
  };

  return (
    <div class={`shell ${view}`}>
      <Header model={model} />
      <div class="body">
        <SideColumn model={model} />
        {view === "Console" ? <ConsoleView model={model} /> : <Strips model={model} />}
      </div>
      <Footer model={model} />
    </div>
  );
}

render(<Harness scenario={(window as unknown as { scenario: Scenario }).scenario} />, document.getElementById("root")!);
