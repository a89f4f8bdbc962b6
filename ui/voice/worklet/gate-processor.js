// One audio thread writes all three outputs. An expired UI lease mutes them.
const LEASE = 1.5;
const CAP = 60;
const LONGEST_CAP = 300;
const THRESHOLD = 0.000035;
const HOLD = 0.23;

class Gate extends AudioWorkletProcessor {
  constructor() {
    super();
    this.route = -1;
    this.last = -1;
    this.started = null;
    this.expired = false;
    this.until = 0;
    this.lease = null;
    // Voice activity opens above this mean power; talk keys are capped after `cap` seconds, which
    // either ends the session or, with `stopAtCap`, only stops sending until the keys are let go.
    this.threshold = THRESHOLD;
    this.cap = CAP;
    this.stopAtCap = false;
    this.capped = false;
    this.port.onmessage = (event) => this.request(event.data);
  }

  /** @param {unknown} message */
  request(message) {
    if (typeof message !== "object" || message === null) return;
    const { route: r, threshold, cap, stopAtCap } = /** @type {Record<string, unknown>} */ (message);
    // Anything but a route number would index a missing output on the audio thread.
    if (r !== -1 && r !== 0 && r !== 1 && r !== 2) return;
    if (typeof threshold === "number" && threshold >= 0 && threshold < 1) this.threshold = threshold;
    if (typeof cap === "number" && cap > 0 && cap <= LONGEST_CAP) this.cap = cap;
    if (typeof stopAtCap === "boolean") this.stopAtCap = stopAtCap;
    if (r !== this.route) this.until = 0;
    if (r > 0) {
      if (this.started === null) this.started = currentTime;
    } else {
      this.started = null;
      this.capped = false;
    }
    this.route = r;
    this.lease = currentTime + LEASE;
  }

  /**
   * @param {Float32Array[][]} inputs
   * @param {Float32Array[][]} outputs
   */
  process(inputs, outputs) {
    const input = inputs[0] && inputs[0][0];
    const now = currentTime;
    const lapsed = this.route > 0 && this.lease !== null && now >= this.lease;
    const atCap = this.started !== null && now - this.started >= this.cap;
    if (!this.expired && (lapsed || (atCap && !this.stopAtCap))) {
      this.expired = true;
      this.port.postMessage("expired");
    } else if (!this.expired && atCap && !this.capped) {
      this.capped = true;
      this.port.postMessage("capped");
    }
    const open = input && !this.expired && !this.capped && this.lease !== null && now < this.lease;
    let target = open ? this.route : -1;
    // The platform hands over zeroed outputs, so the other two stay silent.
    if (target === 0) target = this.voice(input, outputs[0][0], now);
    else if (target > 0) outputs[target][0].set(input);
    if (target !== this.last) {
      this.last = target;
      this.port.postMessage(target);
    }
    return true;
  }

  /**
   * Voice activity on route 0 in one pass: the sum of squares in sample order, copying while the
   * hold is open. The sum only grows, so the pass ends once the mean must be above the threshold.
   * @param {Float32Array} input
   * @param {Float32Array} out
   * @param {number} now
   * @returns {0 | -1}
   */
  voice(input, out, now) {
    const n = input.length;
    const threshold = this.threshold;
    const limit = threshold * n;
    const open = now < this.until;
    let sum = 0;
    let i = 0;
    if (open) {
      for (; i < n; i++) {
        const x = input[i];
        out[i] = x;
        sum += x * x;
        if (sum > limit && sum / n > threshold) break;
      }
    } else {
      for (; i < n; i++) {
        sum += input[i] * input[i];
        if (sum > limit && sum / n > threshold) break;
      }
    }
    const speech = sum / n > threshold;
    if (speech) this.until = now + HOLD;
    else if (!open) return -1;
    if (!open || i < n) out.set(input);
    return 0;
  }
}

registerProcessor("talvane-gate", Gate);
