import { resolveObjectURL } from "node:buffer";
import { describe, expect, it } from "vitest";
import { gateSource, loadGate } from "../../../ui/voice/gate";

// Node's own Blob and object URLs stand in for the page's; the audio context is a double.
function contextAdding(addModule: (url: string) => Promise<void>): BaseAudioContext {
  return { audioWorklet: { addModule } } as unknown as BaseAudioContext;
}

describe("loadGate", () => {
  it("adds the source as a JavaScript module and revokes its URL afterwards", async () => {
    let added: string | undefined;
    let loaded: { type: string; text: string } | undefined;
    await loadGate(
      contextAdding(async (url) => {
        added = url;
        const blob = resolveObjectURL(url)!;
        loaded = { type: blob.type, text: await blob.text() };
      }),
    );
    expect(loaded).toEqual({ type: "text/javascript", text: gateSource });
    expect(resolveObjectURL(added!)).toBeUndefined();
  });

  it("revokes the URL and passes the failure on when the module does not load", async () => {
    let added: string | undefined;
    const failure = new DOMException("Unable to load a worklet's module.", "AbortError");
    await expect(
      loadGate(
        contextAdding(async (url) => {
          added = url;
          throw failure;
        }),
      ),
    ).rejects.toBe(failure);
    expect(resolveObjectURL(added!)).toBeUndefined();
  });
});
