// The talk gate: an AudioWorklet processor that copies the microphone into at most one of three
// outputs (one per grant slot), held open by a lease the main thread keeps renewing.

import gateSource from "./worklet/gate-processor.js?raw";

// Route numbers posted to the gate; -1 is none.
export type GateRoute = -1 | 0 | 1 | 2;
// What the gate posts back: the output it now copies to, the terminal "expired", or "capped"
// when a talk key held past the cap stopped sending until it is let go.
export type GateReport = GateRoute | "expired" | "capped";

// A route request, which renews the lease; the other fields, when given, replace the gate's
// voice-activity threshold (mean power of one quantum), its talk cap in seconds and what the
// cap does.
export interface GateRequest {
  route: GateRoute;
  threshold?: number;
  cap?: number;
  stopAtCap?: boolean;
}

// The processor's source text, type-checked in the worklet's own scope (worklet/tsconfig.json).
export { gateSource };

export async function loadGate(ctx: BaseAudioContext): Promise<void> {
  const url = URL.createObjectURL(new Blob([gateSource], { type: "text/javascript" }));
  try {
    await ctx.audioWorklet.addModule(url);
  } finally {
    URL.revokeObjectURL(url);
  }
}

export function createGate(ctx: BaseAudioContext): AudioWorkletNode {
  return new AudioWorkletNode(ctx, "talvane-gate", {
    numberOfInputs: 1,
    numberOfOutputs: 3,
    outputChannelCount: [1, 1, 1],
    channelCount: 1,
    channelCountMode: "explicit",
  });
}
