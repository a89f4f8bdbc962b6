// The one place that reaches the desktop host. Its bridge exists only in pages of the host's own
// origin; everywhere else the document runs as the browser client or the demo.

export interface HostEvent<T = unknown> {
  payload: T;
}

// What the host tells of its desktop before any call.
interface HostFacts {
  desktop?: string;
}

interface Bridge {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: HostEvent) => void): Promise<() => void>;
  facts?: HostFacts;
}

declare global {
  interface Window {
    __TALVANE__?: Bridge;
    // Set by the host's self-test: the session sends a tone instead of opening the microphone.
    __talvaneTestSource?: boolean;
  }
}

const bridge: Bridge | undefined = typeof window === "undefined" ? undefined : window.__TALVANE__;

export const inHost = bridge !== undefined;

// The host runs on a Wayland desktop, where it cannot see the mouse's side buttons.
export const onWayland = bridge?.facts?.desktop === "wayland";

// The self-test asks the session to send its tone rather than the microphone.
export function testToneRequested(): boolean {
  return inHost && Boolean(window.__talvaneTestSource);
}

// Resolves with the command's result; rejects with the host's bare failure text.
export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  if (!bridge) return Promise.reject(new Error("Not running in the desktop host"));
  return bridge.invoke(name, args) as Promise<T>;
}

// Resolves with the function that ends the subscription.
export function listen<T = unknown>(event: string, handler: (event: HostEvent<T>) => void): Promise<() => void> {
  if (!bridge) return Promise.reject(new Error("Not running in the desktop host"));
  return bridge.listen(event, handler as (event: HostEvent) => void);
}
