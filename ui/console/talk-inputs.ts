import type { HTMLAttributes } from "preact";
import type { HeldKey } from "../rules/types";

// Every talk input the console knows, by the source id its hold takes in the held-key map:
// the host's talk shortcuts (its talk-key event, 1 the radio, 2 all and 3 the squad's
// push-to-talk) and its mouse side buttons (its talk-mouse event, by mask bit); keyboard R and B
// and mouse buttons 3 and 4 (back and forward) in the browser, and V for the squad's
// push-to-talk; a talk button held by a pointer, or by Space or Enter while it has focus.
export type SourceId =
  `native${1 | 2 | 3}` | `nativeM${1 | 2}` | "KeyR" | "KeyB" | "KeyV" | "3" | "4" | `p${number}` | `focus${0 | 1 | 2}`;

// Source id (talk input) to the talk-key name it holds.
export type HeldKeys = Readonly<Record<string, HeldKey>>;

export const noKeys: HeldKeys = Object.freeze({});

// The host's shortcuts and side buttons are held outside the window, so losing focus keeps them.
const heldOutside: ReadonlySet<string> = new Set<SourceId>(["native1", "native2", "native3", "nativeM1", "nativeM2"]);

// Channel n's key: 0 the squad's, 1 the radio's, 2 all's.
function pressed(map: HeldKeys, id: SourceId, n: number): HeldKeys {
  const key: HeldKey = n === 0 ? "Squad" : n === 1 ? "Mouse4" : "Mouse5";
  return map[id] === key ? map : { ...map, [id]: key };
}

function released(map: HeldKeys, id: SourceId): HeldKeys {
  if (!(id in map)) return map;
  const { [id]: _, ...rest } = map;
  return rest;
}

function keptOutside(map: HeldKeys): HeldKeys {
  const ids = Object.keys(map);
  if (ids.every((id) => heldOutside.has(id))) return map;
  return Object.fromEntries(ids.filter((id) => heldOutside.has(id)).map((id) => [id, map[id]]));
}

// Handlers the console gives each talk button (pointer and keyboard holding).
export type TalkHandlers = Pick<
  HTMLAttributes<HTMLButtonElement>,
  "onPointerDown" | "onPointerUp" | "onLostPointerCapture" | "onPointerCancel" | "onKeyDown" | "onKeyUp" | "onBlur"
>;

// Applies a change to the held-key map as it is at that moment; `dropped` when keys were taken
// away (blur, a cancelled pointer) rather than released, so nothing lingers on air.
export type HeldKeysUpdate = (change: (map: HeldKeys) => HeldKeys, dropped?: boolean) => void;

const isTalkButtonKey = (key: string) => key === " " || key === "Enter";
// The host's talk shortcut numbers, and the channel each talks on.
const hostKeys = { 1: 1, 2: 2, 3: 0 } as const;
const hostKey = (n: unknown): n is keyof typeof hostKeys => n === 1 || n === 2 || n === 3;
const browserKeys = { KeyV: 0, KeyR: 1, KeyB: 2 } as const;
const browserKey = (code: string): code is keyof typeof browserKeys => Object.hasOwn(browserKeys, code);
const browserButton = (button: number): button is 3 | 4 => button === 3 || button === 4;

// Turns every talk input into presses and releases of the held-key map.
export class TalkInputs {
  private readonly buttons = new Map<0 | 1 | 2, TalkHandlers>();

  constructor(private readonly update: HeldKeysUpdate) {}

  press(id: SourceId, n: number): void {
    this.update((map) => pressed(map, id, n));
  }

  release(id: SourceId): void {
    this.update((map) => released(map, id));
  }

  // The host's talk-key event: [n, pressed] with n 1 (radio), 2 (all) or 3 (squad).
  hostTalkKey(payload: unknown): void {
    if (!Array.isArray(payload) || !hostKey(payload[0])) return;
    const [n, down] = payload as [keyof typeof hostKeys, unknown];
    if (down === true) this.press(`native${n}`, hostKeys[n]);
    else this.release(`native${n}`);
  }

  // The host's talk-mouse event: the side-button mask, both bits applied in one update.
  hostTalkMouse(payload: unknown): void {
    if (typeof payload !== "number") return;
    this.update((held) => {
      let map = held;
      for (const bit of [1, 2] as const)
        map = payload & bit ? pressed(map, `nativeM${bit}`, bit) : released(map, `nativeM${bit}`);
      return map;
    });
  }

  // The window's listeners: losing focus or visibility drops what the window held, and outside
  // the host keyboard R and B and mouse buttons 3 and 4 talk. Returns the teardown.
  listenWindow(browserInputs: boolean): () => void {
    const stops: (() => void)[] = [];
    const on = <K extends keyof WindowEventMap>(type: K, handler: (e: WindowEventMap[K]) => void) => {
      window.addEventListener(type, handler);
      stops.push(() => window.removeEventListener(type, handler));
    };
    const keepOutside = () => this.update(keptOutside, true);
    on("blur", keepOutside);
    document.addEventListener("visibilitychange", keepOutside);
    stops.push(() => document.removeEventListener("visibilitychange", keepOutside));
    on("keyup", (e) => {
      if (browserKey(e.code)) this.release(e.code);
    });
    if (browserInputs) {
      on("keydown", (e) => {
        if (!browserKey(e.code)) return;
        if (e.repeat || e.ctrlKey || e.altKey || e.metaKey) return;
        const target = e.target as Element | null;
        if (target && ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName)) return;
        this.press(e.code, browserKeys[e.code]);
      });
      on("mousedown", (e) => {
        if (!browserButton(e.button)) return;
        e.preventDefault();
        this.press(`${e.button}`, e.button - 2);
      });
      on("mouseup", (e) => {
        if (!browserButton(e.button)) return;
        e.preventDefault();
        this.release(`${e.button}`);
      });
    }
    return () => stops.forEach((stop) => stop());
  }

  // Stable per channel, so the talk buttons keep their handlers across renders.
  buttonHandlers(channel: 0 | 1 | 2): TalkHandlers {
    let handlers = this.buttons.get(channel);
    if (!handlers) {
      const focusId = `focus${channel}` as const;
      handlers = {
        onPointerDown: (e) => {
          if (e.button !== 0) return;
          e.currentTarget.setPointerCapture(e.pointerId);
          this.press(`p${e.pointerId}`, channel);
        },
        onPointerUp: (e) => this.release(`p${e.pointerId}`),
        onLostPointerCapture: (e) => this.release(`p${e.pointerId}`),
        // Only this pointer's hold goes: a host shortcut held meanwhile keeps talking.
        onPointerCancel: (e) => this.release(`p${e.pointerId}`),
        onKeyDown: (e) => {
          if (!isTalkButtonKey(e.key)) return;
          e.preventDefault();
          this.press(focusId, channel);
        },
        onKeyUp: (e) => {
          if (isTalkButtonKey(e.key)) this.release(focusId);
        },
        onBlur: () => this.release(focusId),
      };
      this.buttons.set(channel, handlers);
    }
    return handlers;
  }
}
