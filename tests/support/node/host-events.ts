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
    for (const name of ["talk-key", "talk-mouse"])
      await window.__TALVANE__.listen(name, (e) => window.__heard.push([name, e.payload]));
  })()`);
}

// The events heard since the last call.
export const heard = (h: Host) => h.evaluate<[string, unknown][]>("window.__heard.splice(0)");
