// The talk-key commands and events of a running host's document, as the console uses them.
import { waitFor, type Host } from "./host-process";

export function bindings(h: Host, keys: string[], mouse: boolean): Promise<{ value?: unknown; error?: unknown }> {
  return h.evaluate(
    `window.__TALVANE__.invoke("bindings", ${JSON.stringify({ keys, mouse })}).then((value) => ({ value }), (error) => ({ error }))`,
  );
}

// Every host event the document's listeners received, as [event, payload].
export async function startListening(h: Host): Promise<void> {
  await waitFor(() => h.evaluate<boolean>("typeof window.__TALVANE__ === 'object'"), "the invoke bridge");
  await h.evaluate(`(async () => {
    window.__heard = [];
    for (const name of ["talk-key", "talk-mouse", "toggle-key"])
      await window.__TALVANE__.listen(name, (e) => window.__heard.push([name, e.payload]));
  })()`);
}

// The events heard since the last call.
export const heard = (h: Host) => h.evaluate<[string, unknown][]>("window.__heard.splice(0)");

// For timing: the document notes the time of each talk-key press its handler sees.
export function notePresses(h: Host): Promise<void> {
  return h.evaluate(`(async () => {
    window.__pressedAt = [];
    await window.__TALVANE__.listen("talk-key", (e) => {
      if (e.payload[1]) window.__pressedAt.push(performance.timeOrigin + performance.now());
    });
  })()`);
}

// When the document's handler saw the next press, in ms since the epoch; waits for it.
export async function nextPress(h: Host): Promise<number> {
  for (;;) {
    const handled = await h.evaluate<number | undefined>("window.__pressedAt.shift()");
    if (handled !== undefined) return handled;
    await new Promise((r) => setTimeout(r, 1));
  }
}
