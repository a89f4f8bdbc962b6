import { invoke, listen, testToneRequested } from "../host/bridge";
import { isLeader } from "../rules/seats";
import { VoiceSession } from "../voice/session";
import type { Access, Pan, SessionSettings, SessionState, Slot } from "../rules/types";
import { errorText } from "../common/errors";
import { keepNative, noKeys, pressed, released, type HeldKeys } from "./held";
import type { Status, TalkHandlers, View } from "./model";
import type { Modes } from "./modes";
import { loadShortcuts, saveShortcuts, type Shortcuts } from "./shortcuts";

export interface AppState {
  invitationMode: boolean | null;
  access: Access | null;
  hostCodes: string[] | null;
  nickname: string;
  devices: [string, string];
  seat: number;
  status: Status;
  error: string;
  sessionState: SessionState | null;
  shortcuts: Shortcuts;
  mouse: boolean;
  view: View;
  selected: Slot;
  held: HeldKeys;
  mute: boolean;
  deaf: boolean;
  levels: Record<string | number, number>;
  disabled: Record<string | number, boolean>;
  pan: [Pan, Pan, Pan];
  priority: Slot | null;
}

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
export class ConsoleController {
  state: AppState;
  private session: VoiceSession | null = null;
  private listeners = new Set<() => void>();
  private handlers = new Map<1 | 2, TalkHandlers>();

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
      stops.push(this.subscribeHost("talk-key", (payload) => this.onTalkKey(payload)));
      stops.push(this.subscribeHost("talk-mouse", (payload) => this.onTalkMouse(payload)));
    }
    const on = <K extends keyof WindowEventMap>(type: K, handler: (e: WindowEventMap[K]) => void) => {
      window.addEventListener(type, handler);
      stops.push(() => window.removeEventListener(type, handler));
    };
    on("pagehide", () => this.leave());
    on("blur", () => this.keepNativeKeys());
    const onVisibility = () => this.keepNativeKeys();
    document.addEventListener("visibilitychange", onVisibility);
    stops.push(() => document.removeEventListener("visibilitychange", onVisibility));
    on("keyup", (e) => {
      if (e.code === "KeyR" || e.code === "KeyB") this.release(e.code);
    });
    if (!inHost) {
      on("keydown", (e) => {
        if (e.code !== "KeyR" && e.code !== "KeyB") return;
        if (e.repeat || e.ctrlKey || e.altKey || e.metaKey) return;
        const target = e.target as Element | null;
        if (target && ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName)) return;
        this.press(e.code, e.code === "KeyR" ? 1 : 2);
      });
      on("mousedown", (e) => {
        if (e.button !== 3 && e.button !== 4) return;
        e.preventDefault();
        this.press(String(e.button), e.button - 2);
      });
      on("mouseup", (e) => {
        if (e.button !== 3 && e.button !== 4) return;
        e.preventDefault();
        this.release(String(e.button));
      });
    }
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

  private onTalkKey(payload: unknown): void {
    if (!Array.isArray(payload) || (payload[0] !== 1 && payload[0] !== 2)) return;
    const [n, down] = payload as [1 | 2, unknown];
    if (down === true) this.press(`native${n}`, n);
    else this.release(`native${n}`);
  }

  private onTalkMouse(payload: unknown): void {
    if (typeof payload !== "number") return;
    let map = this.state.held;
    for (const bit of [1, 2]) map = payload & bit ? pressed(map, `nativeM${bit}`, bit) : released(map, `nativeM${bit}`);
    this.setHeld(map);
  }

  private setHeld(map: HeldKeys): void {
    if (map !== this.state.held) this.set({ held: map });
  }

  press(id: string, n: number): void {
    this.setHeld(pressed(this.state.held, id, n));
  }

  release(id: string): void {
    this.setHeld(released(this.state.held, id));
  }

  clearKeys(): void {
    this.setHeld(noKeys);
  }

  keepNativeKeys(): void {
    this.setHeld(keepNative(this.state.held));
  }

  async join(): Promise<void> {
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

  onReady = (access: Access | null): void => {
    const seat = access ? access.id : 0;
    this.set({ access, seat, selected: channelOfSeat(seat), error: "", held: noKeys });
  };

  saveCodes = (hostCodes: string[] | null): void => this.set({ hostCodes });
  setDevices = (devices: [string, string]): void => this.set({ devices });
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

  // Stable per channel, so the talk buttons keep their handlers across renders.
  talkHandlers(channel: 1 | 2): TalkHandlers {
    let handlers = this.handlers.get(channel);
    if (!handlers) {
      const focusId = `focus${channel}`;
      const isTalkKey = (key: string) => key === " " || key === "Enter";
      handlers = {
        onPointerDown: (e) => {
          if (e.button !== 0) return;
          e.currentTarget.setPointerCapture(e.pointerId);
          this.press(`p${e.pointerId}`, channel);
        },
        onPointerUp: (e) => this.release(`p${e.pointerId}`),
        onLostPointerCapture: (e) => this.release(`p${e.pointerId}`),
        onPointerCancel: () => this.clearKeys(),
        onKeyDown: (e) => {
          if (!isTalkKey(e.key)) return;
          e.preventDefault();
          this.press(focusId, channel);
        },
        onKeyUp: (e) => {
          if (isTalkKey(e.key)) this.release(focusId);
        },
        onBlur: () => this.release(focusId),
      };
      this.handlers.set(channel, handlers);
    }
    return handlers;
  }
}
