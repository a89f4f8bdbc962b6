import { errorText, explainFailure } from "../common/errors";
import { invoke, listen, testToneRequested } from "../host/bridge";
import { recordChord, type KeyPress } from "../rules/chord";
import { invitationCode, parseInvitation, serverOrigin } from "../rules/invitation";
import { labRoomServer } from "../rules/lab-addresses";
import { hostSeat, isLeader } from "../rules/seats";
import type { Access, Pan, SessionSettings, SessionState, Slot } from "../rules/types";
import { MicCheck, SILENT_DB, type MicReading } from "../voice/mic-check";
import { checkPass } from "../voice/server-check";
import { silentMeters, VoiceSession, type Meters } from "../voice/session";
import { demoSource } from "./demo-session";
import type { AppState, ConsoleActions, HostRequest, Panel, SessionSource, View } from "./model";
import type { Modes } from "./modes";
import { loadAutoRejoin, rejoinDelay, saveAutoRejoin } from "./rejoin";
import { forgetRemembered, loadRemembered, saveRemembered, type Remembered } from "./remembered";
import { loadSeatSettings, saveSeatSettings, type SeatSettings, type VoiceSettings } from "./seat-settings";
import { loadSettings, saveSettings, type TalkSettings } from "./settings";
import { loadShortcuts, loadToggles, saveShortcuts, saveToggles, type Shortcuts, type Toggles } from "./shortcuts";
import { noKeys, TalkInputs, type HeldKeys, type TalkHandlers } from "./talk-inputs";

export const expiredMessage = "Invitation expired. Change session and use a fresh code.";
export const nameMessage = "Enter a display name first.";
// The host's own words for a pair it will not bind.
export const sameShortcutsMessage = "Choose two different shortcuts.";
export const clashingShortcutsMessage = "Choose a different shortcut for each action.";
export const refusedMessage = "The server refused this API key and secret.";
const uncheckedNote = (origin: string) =>
  `Cannot reach the voice server at ${origin} to check the key and secret. Check the address before sending codes.`;

const settingKeys = ["held", "heldDropped", "talk", "voice", "mute", "deaf", "disabled", "pan", "priority", "levels"] as const;
// What is kept per seat on this computer.
const seatKeys = ["voice", "levels", "disabled", "pan", "priority", "mute", "deaf", "mouse"] as const;

function settingsOf(state: AppState): SessionSettings {
  const { held, heldDropped, talk, voice, mute, deaf, disabled, pan, priority, levels } = state;
  const tail = heldDropped ? 0 : talk.releaseDelay;
  const { threshold, pushToTalk, cap, stopAtCap } = voice;
  const gate = { threshold, pushToTalk, cap, stopAtCap };
  return { keys: { ...held }, mute, deaf, disabled, pan, priority, levels, tail, cues: talk.onAirSound, gate };
}

const seatSettingsOf = (state: AppState): SeatSettings => {
  const { voice, levels, disabled, pan, priority, mute, deaf, mouse } = state;
  return { voice, levels, disabled, pan, priority, mute, deaf, mouse };
};

type MicWatcher = "devices" | "squad";

const channelOfSeat = (seat: number): Slot => (isLeader(seat) ? 1 : 0);

// Owns all console state and the one current voice session. Every change goes through `set`,
// computed from the state current at that moment, and reaches the live session in the same call.
export class ConsoleController implements ConsoleActions {
  state: AppState;
  private session: VoiceSession | null = null;
  // A recorded shortcut being tried on the host; a join waits for it to be let go again.
  private shortcutTrial: Promise<unknown> = Promise.resolve();
  private micCheck: MicCheck | null = null;
  // The views that show the microphone's level now.
  private readonly micWatchers = new Set<MicWatcher>();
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
      toggles: loadToggles(),
      view: "Console",
      panel: null,
      selected: 1,
      held: noKeys,
      heldDropped: false,
      talk: loadSettings(),
      micCheck: null,
      remembered: loadRemembered(),
      hostNote: "",
      ...loadSeatSettings(0),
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
    if (seatKeys.some((k) => prev[k] !== next[k])) saveSeatSettings(next.seat, seatSettingsOf(next));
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
      stops.push(this.subscribeHost("toggle-key", (payload) => this.toggleByKey(payload)));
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
    this.set({ error: "", errorDetail: "", notice: "", held: noKeys, status: "Joining" });
    // The session opens the microphone itself; the check's stream goes first, and no other
    // opens while joining.
    this.watchMic();
    await this.connectSession(true);
  }

  // One session from its creation to Live. The talk keys are bound on the member's own join;
  // joining again by itself keeps the ones bound then.
  private async connectSession(bind: boolean): Promise<void> {
    const { invitationMode, access, nickname, seat, devices, shortcuts, toggles, mouse } = this.state;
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
        noiseSuppression: this.state.voice.noiseSuppression,
      });
      session = own;
      this.session = own;
      const wanted = this.bindingsOf(shortcuts, toggles, mouse, this.state.talk.passThrough);
      if (bind && this.modes.inHost && (wanted.keys.length > 0 || wanted.toggles || wanted.squad)) {
        await this.shortcutTrial;
        await invoke("bindings", wanted);
      }
      if (this.session !== own) return;
      await own.connect();
      if (this.session !== own) return;
      this.rejoinAttempt = 0;
      this.set({ status: "Live", notice: "" });
      this.watchMic();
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
    this.watchMic();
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
    this.watchMic();
  }

  // A seat taken brings what was set for it on this computer.
  private seatPatch(seat: number): Partial<AppState> {
    return seat === this.state.seat ? { seat } : { seat, ...loadSeatSettings(seat) };
  }

  // An invitation taken (or, with null, given up) brings its seat and clears what the last one left.
  private onReady(access: Access | null): void {
    const seat = access ? access.id : 0;
    this.set({ access, ...this.seatPatch(seat), selected: channelOfSeat(seat), error: "", held: noKeys });
  }

  // Signs the session's passes on the host, makes one code per seat and, unless the server
  // refuses the pair, takes the host's own seat. Any failure keeps nothing. The secret is
  // passed on for the one signing call and kept nowhere.
  async hostSession({ url, key, secret, hours, keep }: HostRequest): Promise<void> {
    this.set({ hostNote: "" });
    const origin = serverOrigin(url);
    const entries = await invoke<string[]>("invites", { key: key.trim(), secret, hours });
    const codes = entries.map((entry) => invitationCode(origin, entry));
    const own = parseInvitation(codes[hostSeat]);
    // The server judges the pair by the host's own pass, before any code is handed out.
    const check = await checkPass(origin, own.tokens[0]);
    if (check.verdict === "refused") throw new Error(refusedMessage);
    this.set({ hostCodes: codes, hostNote: check.verdict === "unchecked" ? uncheckedNote(origin) : "" });
    // The session's codes are kept, never the key or the secret.
    if (keep) this.keepSession({ code: codes[hostSeat], name: "", access: own, codes });
    else this.forgetSession();
    this.onReady(own);
  }

  // Takes a pasted code; one the reader refuses fails with its reason and changes nothing.
  reviewInvitation(code: string, keep: boolean): void {
    const access = parseInvitation(code);
    if (keep) this.keepSession({ code: code.trim(), name: "", access, codes: null });
    else this.forgetSession();
    this.onReady(access);
  }

  // Back to the lobby: the invitation, the codes made here and what was kept of them are dropped.
  changeSession(): void {
    this.forgetSession();
    this.set({ hostCodes: null, hostNote: "" });
    this.onReady(null);
  }

  // When the kept invitation is the one joined, the name joined under is kept with it.
  private keepName(access: Access | null, name: string): void {
    const { remembered } = this.state;
    if (!remembered || access?.tokens[0] !== remembered.access.tokens[0]) return;
    const kept = { ...remembered, name };
    saveRemembered(kept);
    this.set({ remembered: kept });
  }
  private keepSession(remembered: Remembered): void {
    saveRemembered(remembered);
    this.keep(remembered);
  }
  private forgetSession(): void {
    forgetRemembered();
    this.keep(null);
  }
  // Takes the kept invitation again and, when a name was kept with it, joins under that name.
  async rejoin(): Promise<void> {
    const { remembered } = this.state;
    if (!remembered) return;
    this.onReady(remembered.access);
    this.set({ hostCodes: remembered.codes });
    if (!remembered.name) return;
    this.set({ nickname: remembered.name });
    await this.join();
  }
  setAutoRejoin(autoRejoin: boolean): void {
    saveAutoRejoin(autoRejoin);
    this.set({ autoRejoin });
  }
  setDevices(devices: [string, string]): void {
    const micChanged = devices[0] !== this.state.devices[0];
    this.set({ devices });
    if (micChanged && this.micCheck && this.state.status === "Offline") this.watchMic();
  }
  // A view opens or ends its look at the microphone.
  checkMic(open: boolean, by: MicWatcher = "devices"): void {
    if (open) this.micWatchers.add(by);
    else this.micWatchers.delete(by);
    this.watchMic();
  }
  // (Re)starts the look at the microphone while a view wants it: the live session's own while
  // live, none while joining (the session is opening the microphone), else the chosen one's.
  private watchMic(): void {
    this.micCheck?.stop();
    this.micCheck = null;
    const { status, devices, voice } = this.state;
    const meter = status === "Live" ? this.session?.microphoneMeter : undefined;
    // Joining, also again by itself, the session opens the microphone: no capture of our own then.
    const joining = status === "Joining" || status === "Reconnecting…";
    if (this.micWatchers.size === 0 || joining || (status === "Live" && !meter)) {
      if (this.state.micCheck) this.set({ micCheck: null });
      return;
    }
    const check: MicCheck = new MicCheck(
      meter ?? { deviceId: devices[0], noiseSuppression: voice.noiseSuppression },
      (reading: MicReading) => {
        if (this.micCheck === check) this.set({ micCheck: { ...reading, failure: "" } });
      },
      (failure) => {
        if (this.micCheck === check) this.set({ micCheck: { level: 0, loudest: SILENT_DB, failure } });
      },
    );
    this.micCheck = check;
    this.set({ micCheck: { level: 0, loudest: SILENT_DB, failure: "" } });
  }
  openPanel(panel: Panel): void {
    if (this.state.panel !== panel) this.set({ panel });
  }
  closePanel(panel: Panel): void {
    if (this.state.panel === panel) this.set({ panel: null });
  }
  // The session the views show: the voice session's, or in demo mode the demo's.
  source(): SessionSource {
    if (this.modes.demo) return demoSource(this.state);
    return { session: this.state.sessionState, meters: () => this.meters() };
  }
  // What the live session heard and sent on its last tick; silence otherwise.
  private meters(): Meters {
    return this.state.status === "Live" && this.session ? this.session.meters : silentMeters;
  }
  setNickname(nickname: string): void {
    this.set({ nickname });
  }
  chooseSeat(seat: number): void {
    this.set({ ...this.seatPatch(seat), selected: channelOfSeat(seat) });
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
    const text = this.recorded(press);
    if (!text) return;
    const shortcuts: Shortcuts = [...this.state.shortcuts];
    shortcuts[index] = text;
    if (shortcuts[0] === shortcuts[1]) return this.set({ error: sameShortcutsMessage });
    if (await this.triedOnHost(shortcuts, this.state.toggles)) this.setShortcut(index, text);
  }
  setToggle(index: 0 | 1, text: string | null): void {
    const toggles: Toggles = [...this.state.toggles];
    toggles[index] = text;
    saveToggles(toggles);
    this.set({ toggles });
  }
  async recordToggle(index: 0 | 1, press: KeyPress): Promise<void> {
    const text = this.recorded(press);
    if (!text) return;
    const toggles: Toggles = [...this.state.toggles];
    toggles[index] = text;
    if (await this.triedOnHost(this.state.shortcuts, toggles)) this.setToggle(index, text);
  }
  async recordSquadKey(press: KeyPress): Promise<void> {
    const text = this.recorded(press);
    if (!text) return;
    const { shortcuts, toggles, voice } = this.state;
    if (await this.triedOnHost(shortcuts, toggles, { ...voice, squadKey: text })) this.setVoice({ squadKey: text });
  }
  // The chord a key press records, or nothing (and the reason shown) when it records none.
  private recorded(press: KeyPress): string | null {
    const recorded = recordChord(press);
    if (!recorded) return null;
    if ("refused" in recorded) {
      this.set({ error: recorded.refused });
      return null;
    }
    return recorded.text;
  }
  private async triedOnHost(shortcuts: Shortcuts, toggles: Toggles, voice = this.state.voice): Promise<boolean> {
    const wanted = this.bindingsOf(shortcuts, toggles, false, [], { ...voice, squadPass: false });
    const chords = [...wanted.keys, ...(wanted.toggles ?? []), wanted.squad ?? null].filter((text) => text !== null);
    if (new Set(chords).size < chords.length) {
      this.set({ error: clashingShortcutsMessage });
      return false;
    }
    this.set({ error: "" });
    const trial = invoke("bindings", wanted).finally(() => invoke("bindings", { keys: [], mouse: false }).catch(() => {}));
    this.shortcutTrial = trial.catch(() => {});
    try {
      await trial;
      return true;
    } catch (refusal) {
      this.set({ error: errorText(refusal) });
      return false;
    }
  }
  // What this seat binds on the host: a radio operator its talk pair and side buttons, every
  // seat the mute and deafen shortcuts chosen and, while its squad is push-to-talk, the squad's
  // key. Choices left at their default are left out.
  private bindingsOf(
    shortcuts: Shortcuts,
    toggles: Toggles,
    mouse: boolean,
    pass: boolean[] = [],
    voice: VoiceSettings = this.state.voice,
  ): { keys: string[]; mouse: boolean; pass?: boolean[]; toggles?: Toggles; squad?: string; squad_pass?: true } {
    const leader = isLeader(this.state.seat);
    const squad = voice.pushToTalk ? voice.squadKey : null;
    return {
      keys: leader ? shortcuts : [],
      mouse: leader && mouse,
      ...(leader && pass.some(Boolean) ? { pass } : {}),
      ...(toggles.some((text) => text !== null) ? { toggles } : {}),
      ...(squad ? { squad, ...(voice.squadPass ? { squad_pass: true as const } : {}) } : {}),
    };
  }
  // A mute or deafen shortcut, pressed while another program has the focus: a cue confirms the
  // change, off as the microphone or the sound goes and on as it comes back. A deafened console
  // plays nothing, so deafening is cued just before it takes effect. As with the footer's
  // button, muting waits while deafened. The talk keys held meanwhile stay held.
  private toggleByKey(payload: unknown): void {
    const { mute, deaf } = this.state;
    if (payload === 1 && !deaf) {
      this.set({ mute: !mute });
      this.session?.cue(mute ? "on" : "off");
    } else if (payload === 2) {
      if (!deaf) this.session?.cue("off");
      this.set({ deaf: !deaf });
      if (deaf) this.session?.cue("on");
    }
  }
  setMouse(mouse: boolean): void {
    this.set({ mouse });
  }
  setVoice(change: Partial<VoiceSettings>): void {
    const voice = { ...this.state.voice, ...change };
    this.set({ voice });
    // The meter shows the microphone as it is opened now.
    if ("noiseSuppression" in change && this.state.status === "Offline" && this.micCheck) this.watchMic();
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

  talkHandlers(channel: Slot): TalkHandlers {
    return this.talk.buttonHandlers(channel);
  }
}
