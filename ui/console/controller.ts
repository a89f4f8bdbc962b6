import { errorText } from "../common/errors";
import { invoke, listen, testToneRequested } from "../host/bridge";
import { isLeader } from "../rules/seats";
import type { Access, Pan, SessionSettings, SessionState, Slot } from "../rules/types";
import { VoiceSession } from "../voice/session";
import type { AppState, ConsoleActions, View } from "./model";
import type { Modes } from "./modes";
import { loadShortcuts, saveShortcuts, type Shortcuts } from "./shortcuts";
import { noKeys, TalkInputs, type HeldKeys, type TalkHandlers } from "./talk-inputs";

export const expiredMessage = "Invitation expired. Change session and use a fresh code.";
export const nameMessage = "Enter a display name first.";

const settingKeys = ["held", "mute", "deaf", "disabled", "pan", "priority", "levels"] as const;

function settingsOf(state: AppState): SessionSettings {
  const { held, mute, deaf, disabled, pan, priority, levels } = state;
  return { keys: { ...held }, mute, deaf, disabled, pan, priority, levels };
}

const channelOfSeat = (seat: number): Slot => (isLeader(seat) ? 1 : 0);

// Owns all console state and the one current voice session. Every change goes through `set`,
// computed from the state current at that moment, and reaches the live session in the same call.
export class ConsoleController implements ConsoleActions {
  state: AppState;
  private session: VoiceSession | null = null;
  private listeners = new Set<() => void>();
  private readonly talk = new TalkInputs((change) => this.setHeld(change(this.state.held)));

  constructor(readonly modes: Modes) {
    this.state = {
      invitationMode: modes.inHost ? null : false,
      access: null,
      hostCodes: null,
      nickname: "",
      devices: ["", ""],
      seat: 0,
      status: "Offline",
      error: "",
      sessionState: null,
      shortcuts: loadShortcuts(),
      mouse: false,
      view: "Console",
      selected: 1,
      held: noKeys,
      mute: false,
      deaf: false,
      levels: { 0: 85, 1: 72, 2: 65, Sam: 80, Riley: 72 },
      disabled: {},
      pan: ["Both", "Both", "Both"],
      priority: 1,
    };
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(patch: Partial<AppState>): void {
    const prev = this.state;
    const next = { ...prev, ...patch };
    this.state = next;
    // Pushed synchronously so a press reaches the talk gate without waiting for a frame.
    if (this.session && next.status === "Live") {
      if (prev.status !== "Live" || settingKeys.some((k) => prev[k] !== next[k])) this.session.configure(settingsOf(next));
    }
    for (const listener of this.listeners) listener();
  }

  // Start-up steps after the first render; returns the teardown.
  start(): () => void {
    const stops: (() => void)[] = [];
    const { inHost } = this.modes;
    if (inHost) {
      invoke<boolean>("local_lab").then(
        (lab) => this.set({ invitationMode: lab !== true }),
        () => this.set({ invitationMode: true }),
      );
      stops.push(this.subscribeHost("talk-key", (payload) => this.talk.hostTalkKey(payload)));
      stops.push(this.subscribeHost("talk-mouse", (payload) => this.talk.hostTalkMouse(payload)));
    }
    const leave = () => this.leave();
    window.addEventListener("pagehide", leave);
    stops.push(() => window.removeEventListener("pagehide", leave));
    stops.push(this.talk.listenWindow(!inHost));
    return () => stops.forEach((stop) => stop());
  }

  private subscribeHost(event: string, handler: (payload: unknown) => void): () => void {
    let stopped = false;
    let unlisten: (() => void) | undefined;
    listen(event, (e) => {
      if (!stopped) handler(e.payload);
    }).then(
      (fn) => (stopped ? fn() : (unlisten = fn)),
      () => {},
    );
    return () => {
      stopped = true;
      unlisten?.();
    };
  }

  private setHeld(map: HeldKeys): void {
    if (map !== this.state.held) this.set({ held: map });
  }

  async join(): Promise<void> {
    // A second call while a session is joining or live (two clicks in one task, before the
    // button shows Cancel) would open a second session that nothing ever closes.
    if (this.session) return;
    const { invitationMode, access, nickname, seat, devices, shortcuts, mouse } = this.state;
    if (invitationMode && (!access || access.expires <= Date.now())) return this.set({ error: expiredMessage });
    if (invitationMode && !nickname.trim()) return this.set({ error: nameMessage });
    this.set({ error: "", held: noKeys, status: "Joining" });
    let session: VoiceSession | undefined;
    try {
      const own: VoiceSession = new VoiceSession({
        id: seat,
        update: (sessionState: SessionState) => {
          if (this.session === own) this.set({ sessionState });
        },
        failed: (message: string) => {
          if (this.session === own) this.leave(message);
        },
        access: invitationMode ? access : null,
        nickname: nickname.trim(),
        devices,
        testTone: testToneRequested(),
      });
      session = own;
      this.session = own;
      if (this.modes.inHost && isLeader(seat)) await invoke("bindings", { keys: shortcuts, mouse });
      if (this.session !== own) return;
      await own.connect();
      if (this.session === own) this.set({ status: "Live" });
    } catch (error) {
      // A cancelled session's late failure is not the user's concern.
      if (session && this.session !== session) return;
      this.leave(errorText(error));
    }
  }

  leave(message = ""): void {
    const session = this.session;
    this.session = null;
    session?.close();
    if (this.modes.inHost) invoke("bindings", { keys: [], mouse: false }).catch(() => {});
    this.set({ held: noKeys, status: "Offline", sessionState: null, error: message });
  }

  onReady(access: Access | null): void {
    const seat = access ? access.id : 0;
    this.set({ access, seat, selected: channelOfSeat(seat), error: "", held: noKeys });
  }

  saveCodes(hostCodes: string[] | null): void {
    this.set({ hostCodes });
  }
  invites(key: string, secret: string): Promise<string[]> {
    return invoke<string[]>("invites", { key, secret });
  }
  setDevices(devices: [string, string]): void {
    this.set({ devices });
  }
  setNickname(nickname: string): void {
    this.set({ nickname });
  }
  chooseSeat(seat: number): void {
    this.set({ seat, selected: channelOfSeat(seat) });
  }
  setShortcut(index: 0 | 1, text: string): void {
    const shortcuts: Shortcuts = [...this.state.shortcuts];
    shortcuts[index] = text;
    saveShortcuts(shortcuts);
    this.set({ shortcuts });
  }
  setMouse(mouse: boolean): void {
    this.set({ mouse });
  }

  setView(view: View): void {
    this.set(this.modes.demo ? { view, held: noKeys } : { view });
  }
  select(selected: Slot): void {
    this.set({ selected });
  }
  toggleMute(): void {
    this.set({ held: noKeys, mute: !this.state.mute });
  }
  toggleDeaf(): void {
    this.set({ held: noKeys, deaf: !this.state.deaf });
  }
  setLevel(target: Slot | string, value: number): void {
    this.set({ levels: { ...this.state.levels, [target]: value } });
  }
  toggleDisabled(target: Slot | string): void {
    this.set({ disabled: { ...this.state.disabled, [target]: !this.state.disabled[target] } });
  }
  setPan(channel: Slot, pan: Pan): void {
    const next: [Pan, Pan, Pan] = [...this.state.pan];
    next[channel] = pan;
    this.set({ pan: next });
  }
  togglePriority(channel: Slot): void {
    this.set({ priority: this.state.priority === channel ? null : channel });
  }

  talkHandlers(channel: 1 | 2): TalkHandlers {
    return this.talk.buttonHandlers(channel);
  }
}
