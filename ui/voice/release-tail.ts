import type { GateRoute } from "./gate";

// Keeps a talk route (radio or all) on air for a while after its last key is released, so the
// last syllable is sent. A press inside the tail continues the same unbroken run, so the gate's
// 60-second cap counts the tail as talk. Anything but a plain release (a mute, a dropped key,
// two keys at once) cuts at once.
export class ReleaseTail {
  private last: GateRoute = -1;
  // When the running tail ends (milliseconds of the caller's clock); null while none runs.
  private until: number | null = null;

  // `released`: the talk keys were let go (none is held, nothing muted, nothing dropped).
  // Returns the route to send now and, while a tail runs, the milliseconds until it ends.
  apply(wanted: GateRoute, released: boolean, tail: number, now: number): { route: GateRoute; wait: number } {
    if (wanted > 0) {
      this.until = null;
      this.last = wanted;
      return { route: wanted, wait: 0 };
    }
    if (released && this.last > 0 && tail > 0) {
      this.until ??= now + tail;
      if (now < this.until) return { route: this.last, wait: this.until - now };
    }
    this.until = null;
    this.last = wanted;
    return { route: wanted, wait: 0 };
  }
}
