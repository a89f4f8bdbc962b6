// One audio thread writes all three outputs. An expired UI lease mutes them.
const LEASE = 1.5;
const CAP = 60;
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
    this.port.onmessage = (event) => this.request(event.data && event.data.route);
  }

  /** @param {unknown} r */
  request(r) {
    // Anything but a route number would index a missing output on the audio thread.
    if (r !== -1 && r !== 0 && r !== 1 && r !== 2) return;
    if (r !== this.route) this.until = 0;
    if (r > 0) {
      if (this.started === null) this.started = currentTime;
    } else {
      this.started = null;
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
    if (
      !this.expired &&
      ((this.route > 0 && this.lease !== null && now >= this.lease) || (this.started !== null && now - this.started >= CAP))
    ) {
      this.expired = true;
      this.port.postMessage("expired");
    }
    let target = input && !this.expired && this.lease !== null && now < this.lease ? this.route : -1;
    if (target === 0) {
      let sum = 0;
      for (let i = 0; i < input.length; i++) sum += input[i] * input[i];
      if (sum / input.length > THRESHOLD) this.until = now + HOLD;
      if (now >= this.until) target = -1;
    }
    // The platform hands over zeroed outputs, so the other two stay silent.
    if (target >= 0) outputs[target][0].set(input);
    if (target !== this.last) {
      this.last = target;
      this.port.postMessage(target);
    }
    return true;
  }
}

registerProcessor("talvane-gate", Gate);
