import { errorText, explainFailure } from "../common/errors";
import { invoke, listen, testToneRequested } from "../host/bridge";
import { recordChord, type KeyPress } from "../rules/chord";
import { parseInvitation } from "../rules/invitation";
import { labRoomServer } from "../rules/lab-addresses";
import { isLeader } from "../rules/seats";
import type { Access, Pan, SessionSettings, SessionState, Slot } from "../rules/types";
import { MicCheck } from "../voice/mic-check";
import { checkPass, type ServerCheck } from "../voice/server-check";
import { VoiceSession } from "../voice/session";
import type { AppState, ConsoleActions, View } from "./model";
import type { Modes } from "./modes";
import { loadAutoRejoin, rejoinDelay, saveAutoRejoin } from "./rejoin";
import { forgetRemembered, loadRemembered, saveRemembered, type Remembered } from "./remembered";
import { loadSettings, saveSettings, type TalkSettings } from "./settings";
import { loadShortcuts, saveShortcuts, type Shortcuts } from "./shortcuts";
import { noKeys, TalkInputs, type HeldKeys, type TalkHandlers } from "./talk-inputs";

export const expiredMessage = "Invitation expired. Change session and use a fresh code.";
export const nameMessage = "Enter a display name first.";
// The host's own words for a pair it will not bind.
export const sameShortcutsMessage = "Choose two different shortcuts.";

const settingKeys = ["held", "heldDropped", "talk", "mute", "deaf", "disabled", "pan", "priority", "levels"] as const;

function settingsOf(state: AppState): SessionSettings {
  const { held, heldDropped, talk, mute, deaf, disabled, pan, priority, levels } = state;
  const tail = heldDropped ? 0 : talk.releaseDelay;
  return { keys: { ...held }, mute, deaf, disabled, pan, priority, levels, tail, cues: talk.onAirSound };
}

const channelOfSeat = (seat: number): Slot => (isLeader(seat) ? 1 : 0);

// Owns all console state and the one current voice session. Every change goes through `set`,
// computed from the state current at that moment, and reaches the live session in the same call.
export class ConsoleController implements ConsoleActions {
  state: AppState;
  private session: VoiceSession | null = null;
  // A recorded shortcut being tried on the host; a join waits for it to be let go again.
  private shortcutTrial: Promise<unknown> = Promise.resolve();
  private micCheck: MicCheck | null = null;
  private rememberedExpiry?: ReturnType<typeof setTimeout>;
  // The next attempt to join again by itself, and how many came before it since the loss.
  private rejoinTimer?: ReturnType<typeof setTimeout>;
  private rejoinAttempt = 0;
  private listeners = new Set<() => void>();
  private readonly talk = new TalkInputs((change, dropped = false) => this.setHeld(change(this.state.held), dropped));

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
      errorDetail: "",
      notice: "",
      autoRejoin: loadAutoRejoin(),
      sessionState: null,
      shortcuts: loadShortcuts(),
      mouse: false,
      view: "Console",
      selected: 1,
      held: noKeys,
      heldDropped: false,
      talk: loadSettings(),
      micCheck: null,
      remembered: loadRemembered(),
      mute: false,
      deaf: false,
      levels: { 0: 85, 1: 72, 2: 65, Sam: 80, Riley: 72 },
      disabled: {},
      pan: ["Both", "Both", "Both"],
      priority: 1,
    };
  }

  // Whatever is kept is deleted the moment it expires.
  private keep(remembered: Remembered | null): void {
    clearTimeout(this.rememberedExpiry);
    if (remembered) {
      const left = Math.min(remembered.access.expires - Date.now(), 2 ** 31 - 1);
      this.rememberedExpiry = setTimeout(() => this.forgetSession(), left);
    }
    this.set({ remembered });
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
    this.keep(this.state.remembered);
    stops.push(() => clearTimeout(this.rememberedExpiry));
    stops.push(() => clearTimeout(this.rejoinTimer));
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

  private setHeld(map: HeldKeys, dropped: boolean): void {
    if (map !== this.state.held) this.set({ held: map, heldDropped: dropped });
  }

  async join(): Promise<void> {
    // A second call while a session is joining or live (two clicks in one task, before the
    // button shows Cancel) would open a second session that nothing ever closes.
    if (this.session) return;
    const { invitationMode, access, nickname } = this.state;
    if (invitationMode && (!access || access.expires <= Date.now())) return this.set({ error: expiredMessage });
    if (invitationMode && !nickname.trim()) return this.set({ error: nameMessage });
    if (invitationMode) this.keepName(access, nickname.trim());
    // The session opens the microphone itself; the check's stream goes first.
    this.checkMic(false);
    this.set({ error: "", errorDetail: "", notice: "", held: noKeys, status: "Joining" });
    await this.connectSession(true);
  }

  // One session from its creation to Live. The talk keys are bound on the member's own join;
  // joining again by itself keeps the ones bound then.
  private async connectSession(bind: boolean): Promise<void> {
    const { invitationMode, access, nickname, seat, devices, shortcuts, mouse } = this.state;
    let session: VoiceSession | undefined;
    try {
      const own: VoiceSession = new VoiceSession({
        id: seat,
        update: (sessionState: SessionState) => {
          if (this.session === own) this.set({ sessionState });
        },
        failed: (message: string, connectionLost: boolean) => {
          if (this.session !== own) return;
          if (connectionLost && this.state.autoRejoin) this.rejoinLater("");
          else this.leave(message);
        },
        access: invitationMode ? access : null,
        nickname: nickname.trim(),
        devices,
        testTone: testToneRequested(),
      });
      session = own;
      this.session = own;
      if (bind && this.modes.inHost && isLeader(seat)) {
        await this.shortcutTrial;
        await invoke("bindings", { keys: shortcuts, mouse });
      }
      if (this.session !== own) return;
      await own.connect();
      if (this.session !== own) return;
      this.rejoinAttempt = 0;
      this.set({ status: "Live", notice: "" });
    } catch (error) {
      // A cancelled session's late failure is not the user's concern.
      if (session && this.session !== session) return;
      const failure = explainFailure(error, this.serverName());
      // While joining again by itself, a server still away is waited for; anything else ends it.
      if (this.state.status === "Reconnecting…" && failure.retry) this.rejoinLater(failure.message);
      else this.leave(failure.message, failure.detail);
    }
  }

  // The session is closed and, after a pause that grows with every attempt, joined again; the
  // microphone is off the air until the new session is Live. An invitation that ran out in the
  // meantime ends it.
  private rejoinLater(notice: string): void {
    const session = this.session;
    this.session = null;
    session?.close();
    this.set({ held: noKeys, status: "Reconnecting…", sessionState: null, error: "", errorDetail: "", notice });
    clearTimeout(this.rejoinTimer);
    this.rejoinTimer = setTimeout(() => {
      if (this.state.status !== "Reconnecting…" || this.session) return;
      const { invitationMode, access } = this.state;
      if (invitationMode && (!access || access.expires <= Date.now())) return this.leave(expiredMessage);
      void this.connectSession(false);
    }, rejoinDelay(this.rejoinAttempt++));
  }

  // Where the session's rooms are, as the user would recognise it.
  private serverName(): string {
    return this.state.invitationMode && this.state.access ? this.state.access.url : labRoomServer;
  }

  leave(message = "", detail = ""): void {
    const session = this.session;
    this.session = null;
    clearTimeout(this.rejoinTimer);
    this.rejoinAttempt = 0;
    session?.close();
    if (this.modes.inHost) invoke("bindings", { keys: [], mouse: false }).catch(() => {});
    this.set({ held: noKeys, status: "Offline", sessionState: null, error: message, errorDetail: detail, notice: "" });
  }

  onReady(access: Access | null): void {
    const seat = access ? access.id : 0;
    this.set({ access, seat, selected: channelOfSeat(seat), error: "", held: noKeys });
  }

  saveCodes(hostCodes: string[] | null): void {
    this.set({ hostCodes });
  }
  // When the kept invitation is the one joined, the name joined under is kept with it.
  private keepName(access: Access | null, name: string): void {
    const { remembered } = this.state;
    if (!remembered || access?.tokens[0] !== remembered.access.tokens[0]) return;
    const kept = { ...remembered, name };
    saveRemembered(kept);
    this.set({ remembered: kept });
  }
  remember(code: string | null, codes: string[] | null = null): void {
    if (!code) return this.forgetSession();
    const kept = { code, name: "", access: parseInvitation(code), codes };
    saveRemembered(kept);
    this.keep(kept);
  }
  forgetSession(): void {
    forgetRemembered();
    this.keep(null);
  }
  // Takes the kept invitation again and, when a name was kept with it, joins under that name.
  async rejoin(): Promise<void> {
    const { remembered } = this.state;
    if (!remembered) return;
    this.onReady(remembered.access);
    this.saveCodes(remembered.codes);
    if (!remembered.name) return;
    this.set({ nickname: remembered.name });
    await this.join();
  }
  invites(key: string, secret: string, hours: number): Promise<string[]> {
    return invoke<string[]>("invites", { key, secret, hours });
  }
  checkServer(origin: string, pass: string): Promise<ServerCheck> {
    return checkPass(origin, pass);
  }
  setAutoRejoin(autoRejoin: boolean): void {
    saveAutoRejoin(autoRejoin);
    this.set({ autoRejoin });
  }
  setDevices(devices: [string, string]): void {
    const micChanged = devices[0] !== this.state.devices[0];
    this.set({ devices });
    if (micChanged && this.micCheck) this.checkMic(true);
  }
  // Opens (again, for the microphone chosen now) or ends the look at the microphone.
  checkMic(open: boolean): void {
    this.micCheck?.stop();
    this.micCheck = null;
    if (!open) {
      if (this.state.micCheck) this.set({ micCheck: null });
      return;
    }
    const check: MicCheck = new MicCheck(
      this.state.devices[0],
      (level) => {
        if (this.micCheck === check) this.set({ micCheck: { level, failure: "" } });
      },
      (failure) => {
        if (this.micCheck === check) this.set({ micCheck: { level: 0, failure } });
      },
    );
    this.micCheck = check;
    this.set({ micCheck: { level: 0, failure: "" } });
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
  // A recorded chord is tried on the host (bound and let go at once), so a chord it cannot take
  // is refused now, in its own words, rather than at the next join.
  async recordShortcut(index: 0 | 1, press: KeyPress): Promise<void> {
    const recorded = recordChord(press);
    if (!recorded) return;
    if ("refused" in recorded) return this.set({ error: recorded.refused });
    const shortcuts: Shortcuts = [...this.state.shortcuts];
    shortcuts[index] = recorded.text;
    if (shortcuts[0] === shortcuts[1]) return this.set({ error: sameShortcutsMessage });
    this.set({ error: "" });
    const trial = invoke("bindings", { keys: shortcuts, mouse: false }).finally(() =>
      invoke("bindings", { keys: [], mouse: false }).catch(() => {}),
    );
    this.shortcutTrial = trial.catch(() => {});
    try {
      await trial;
    } catch (refusal) {
      return this.set({ error: errorText(refusal) });
    }
    this.setShortcut(index, recorded.text);
  }
  setMouse(mouse: boolean): void {
    this.set({ mouse });
  }
  setTalkSettings(change: Partial<TalkSettings>): void {
    const talk = { ...this.state.talk, ...change };
    saveSettings(talk);
    this.set({ talk });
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
