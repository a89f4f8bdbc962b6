import { describe, expect, it } from "vitest";
import { gateSource } from "../../../ui/voice/gate";
import { FakeWorkletScope, QUANTUM } from "../../support/node/fake-worklet";

const RATE = 48000;
const QUANTUM_SECONDS = QUANTUM / RATE;
const SHAPE = { numberOfInputs: 1, numberOfOutputs: 3, outputChannelCount: [1, 1, 1] };

const speech = Float32Array.from({ length: QUANTUM }, (_, i) => 0.2 * Math.sin(i / 3));
// Room noise well below the voice threshold; not zero, so a passed quantum shows on its output.
const quiet = new Float32Array(QUANTUM).fill(0.001);

// A quantum whose mean power, summed in sample order in double precision, is exactly `power`.
function quantumAtPower(power: number): Float32Array {
  const samples = new Float32Array(QUANTUM);
  const total = power * QUANTUM;
  const probe = new Float32Array(1);
  const bits = new Uint32Array(probe.buffer);
  let sum = 0;
  for (let i = 0; i < QUANTUM && sum !== total; i++) {
    // The largest float sample that keeps the running sum at or below the total.
    let lo = 0;
    let hi = 0x7f7fffff;
    while (lo < hi) {
      bits[0] = Math.ceil((lo + hi) / 2);
      if (sum + probe[0] * probe[0] <= total) lo = bits[0];
      else hi = bits[0] - 1;
    }
    bits[0] = lo;
    samples[i] = probe[0];
    sum += probe[0] * probe[0];
  }
  let check = 0;
  for (const v of samples) check += v * v;
  if (check / QUANTUM !== power) throw new Error(`no quantum at power ${power}`);
  return samples;
}

function nextFloatUp(value: number): number {
  const probe = new Float32Array([value]);
  new Uint32Array(probe.buffer)[0] += 1;
  return probe[0];
}

function startGate() {
  const scope = new FakeWorkletScope(gateSource, RATE);
  const node = scope.createNode("talvane-gate", SHAPE);
  // Per rendered quantum: the output that carried the input (-1: none).
  const heard: number[] = [];
  const log: { time: number; posted: unknown[] }[] = [];

  // Renders one quantum and returns what the gate posted in it. At most one output may carry
  // the input, and only as an exact copy.
  const quantum = (input: Float32Array | null): unknown[] => {
    const before = node.posted.length;
    const time = scope.currentTime;
    const outputs = node.render(input);
    const live = outputs.flatMap((output, index) => (output[0].some((v) => v !== 0) ? [index] : []));
    // Plain checks: this runs for tens of thousands of quanta.
    if (live.length > 1) throw new Error(`outputs ${live} carry signal at once`);
    if (live.length === 1 && outputs[live[0]][0].some((v, i) => v !== input![i])) {
      throw new Error(`output ${live[0]} is no copy of the input`);
    }
    if (!node.alive) throw new Error("the processor asked to stop");
    heard.push(live[0] ?? -1);
    const posted = node.posted.slice(before);
    log.push({ time, posted });
    return posted;
  };

  // Renders for `seconds`; with a route (or a whole request), sends it at once and then every
  // 100 ms as the session does.
  const play = (seconds: number, input: Float32Array | null, route?: number | object): void => {
    const end = scope.currentTime + seconds;
    let next = scope.currentTime;
    while (scope.currentTime < end) {
      if (route !== undefined && scope.currentTime >= next) {
        node.post(typeof route === "number" ? { route } : route);
        next += 0.1;
      }
      quantum(input);
    }
  };

  // The time of the first quantum in which the gate posted `message`.
  const postedAt = (message: unknown): number | undefined => log.find((entry) => entry.posted.includes(message))?.time;

  return { scope, node, heard, log, quantum, play, postedAt };
}

describe("talk gate processor", () => {
  it("registers Gate under its name and starts with its comment line", () => {
    expect(gateSource.split("\n")[0]).toBe("// One audio thread writes all three outputs. An expired UI lease mutes them.");
    const scope = new FakeWorkletScope(gateSource, RATE);
    expect([...scope.processors.keys()]).toEqual(["talvane-gate"]);
    expect(scope.processors.get("talvane-gate")?.name).toBe("Gate");
  });

  it("stays silent, posts nothing and never expires before the first route message", () => {
    const gate = startGate();
    gate.play(3, speech);
    expect(gate.node.posted).toEqual([]);
    expect(gate.heard.every((output) => output === -1)).toBe(true);
  });

  it("opens route 0 on speech with the opening quantum and closes after the hold", () => {
    const gate = startGate();
    gate.play(1, quiet, 0);
    expect(gate.node.posted).toEqual([]);

    gate.node.post({ route: 0 });
    expect(gate.quantum(speech)).toEqual([0]);
    expect(gate.heard.at(-1)).toBe(0);

    const heardBefore = gate.heard.length;
    gate.play(0.5, quiet, 0);
    const open = gate.heard.slice(heardBefore).filter((output) => output === 0).length;
    // The opening quantum plus the quanta that start within 0.23 s of it.
    expect(open + 1).toBe(Math.ceil(0.23 / QUANTUM_SECONDS));
    expect(gate.node.posted).toEqual([0, -1]);
  });

  it("keeps the hold open while speech continues and renews it", () => {
    const gate = startGate();
    gate.play(1, speech, 0);
    gate.play(0.2, quiet, 0);
    gate.play(0.2, speech, 0);
    expect(gate.node.posted).toEqual([0]);
    expect(gate.heard.every((output) => output === 0)).toBe(true);
  });

  it("does not open on a mean power of exactly 0.000035, and does just above it", () => {
    const atThreshold = quantumAtPower(0.000035);
    const gate = startGate();
    gate.node.post({ route: 0 });
    expect(gate.quantum(atThreshold)).toEqual([]);

    const above = atThreshold.slice();
    above[0] = nextFloatUp(above[0]);
    expect(gate.quantum(above)).toEqual([0]);
  });

  it.each([
    ["route 1 throughout", [[1, 60]]],
    [
      "route 1 for 40 s, then route 2",
      [
        [1, 40],
        [2, 20],
      ],
    ],
    [
      "route 2, then route 1",
      [
        [2, 30],
        [1, 30],
      ],
    ],
  ])("caps an unbroken run at 60 s: %s", (_, legs) => {
    const gate = startGate();
    const started = gate.scope.currentTime;
    for (const [route, seconds] of legs) gate.play(seconds, speech, route);
    gate.play(1, speech, legs.at(-1)![0]);
    const expiredAt = gate.postedAt("expired");
    expect(expiredAt).toBeDefined();
    expect(expiredAt! - started).toBeGreaterThanOrEqual(60);
    expect(expiredAt! - started).toBeLessThan(60 + QUANTUM_SECONDS);
    const routes = legs.map(([route]) => route);
    expect(gate.node.posted).toEqual([...routes, "expired", -1]);
    // Silent for good although the messages kept coming.
    const afterExpiry = Math.ceil((expiredAt! - started) / QUANTUM_SECONDS);
    expect(gate.heard.slice(afterExpiry).every((output) => output === -1)).toBe(true);
  });

  it("restarts the cap after a message of 0", () => {
    const gate = startGate();
    gate.play(59, speech, 1);
    gate.node.post({ route: 0 });
    gate.quantum(speech);
    const restarted = gate.scope.currentTime;
    gate.play(61, speech, 1);
    const expiredAt = gate.postedAt("expired");
    expect(expiredAt! - restarted).toBeGreaterThanOrEqual(60);
    expect(expiredAt! - restarted).toBeLessThan(60 + 2 * QUANTUM_SECONDS);
    expect(gate.node.posted).toEqual([1, 0, 1, "expired", -1]);
  });

  it.each([1, 2])("latches expiry when the lease lapses on route %i", (route) => {
    const gate = startGate();
    gate.node.post({ route });
    gate.play(2, speech);
    const expiredAt = gate.postedAt("expired");
    // The first quantum at or after the end of the 1.5 s lease.
    expect(expiredAt).toBeCloseTo(Math.ceil(1.5 / QUANTUM_SECONDS) * QUANTUM_SECONDS, 9);
    gate.play(1, speech, route);
    expect(gate.node.posted).toEqual([route, "expired", -1]);
  });

  it("only quiets route 0 when its lease lapses, and a new message reopens it", () => {
    const gate = startGate();
    gate.node.post({ route: 0 });
    gate.play(2, speech);
    expect(gate.node.posted).toEqual([0, -1]);
    const lapsed = gate.heard.indexOf(-1);
    expect(lapsed).toBe(Math.ceil(1.5 / QUANTUM_SECONDS));

    gate.node.post({ route: 0 });
    expect(gate.quantum(speech)).toEqual([0]);
    expect(gate.node.posted).not.toContain("expired");
  });

  it("lets a lapsed route -1 lease pass without expiry", () => {
    const gate = startGate();
    gate.node.post({ route: -1 });
    gate.play(2, speech);
    expect(gate.node.posted).toEqual([]);
  });

  it("posts expiry before the -1 report, in the same quantum", () => {
    const gate = startGate();
    gate.node.post({ route: 2 });
    const perQuantum: unknown[][] = [];
    for (let i = 0; i < Math.ceil(2 / QUANTUM_SECONDS); i++) perQuantum.push(gate.quantum(speech));
    expect(perQuantum.filter((posted) => posted.length > 0)).toEqual([[2], ["expired", -1]]);
  });

  it("copies nothing without an input channel while the lease still counts", () => {
    const gate = startGate();
    gate.node.post({ route: 2 });
    gate.play(1, null);
    expect(gate.node.posted).toEqual([]);
    gate.play(1, null);
    expect(gate.node.posted).toEqual(["expired"]);
    expect(gate.heard.every((output) => output === -1)).toBe(true);
  });

  it("moves the signal between outputs as the route changes, reporting each change once", () => {
    const gate = startGate();
    gate.play(0.3, speech, 1);
    gate.play(0.3, speech, 2);
    gate.play(0.3, speech, 0);
    gate.play(0.3, speech, -1);
    expect(gate.node.posted).toEqual([1, 2, 0, -1]);
    const runs = gate.heard.filter((output, i) => i === 0 || output !== gate.heard[i - 1]);
    expect(runs).toEqual([1, 2, 0, -1]);
  });

  it("drops a voice hold on a route change", () => {
    const gate = startGate();
    gate.node.post({ route: 0 });
    gate.quantum(speech);
    gate.node.post({ route: 1 });
    gate.quantum(quiet);
    gate.node.post({ route: 0 });
    // Still well inside 0.23 s of the speech, but the hold belonged to the earlier route.
    expect(gate.quantum(quiet)).toEqual([-1]);
    expect(gate.node.posted).toEqual([0, 1, -1]);
  });

  it("opens the squad output at once when switching from route 1 while speaking", () => {
    const gate = startGate();
    gate.play(0.5, speech, 1);
    gate.play(0.5, speech, 0);
    expect(gate.node.posted).toEqual([1, 0]);
  });

  it("ignores messages that carry no route number", () => {
    const gate = startGate();
    for (const message of [{ route: 3 }, { route: "1" }, {}, null, 1]) gate.node.post(message);
    gate.play(2, speech);
    expect(gate.node.posted).toEqual([]);
  });
});

describe("talk gate settings", () => {
  // A quantum of the given mean power, spread evenly.
  const atPower = (power: number) => new Float32Array(QUANTUM).fill(Math.sqrt(power));

  it.each([
    ["below a raised threshold stays closed", 0.001, 0.0005, []],
    ["above a raised threshold opens", 0.001, 0.002, [0]],
    ["above a lowered threshold opens", 0.00001, 0.00002, [0]],
  ])("voice activity %s", (_, threshold, power, posted) => {
    const gate = startGate();
    gate.play(1, atPower(power), { route: 0, threshold });
    expect(gate.node.posted).toEqual(posted);
  });

  it("holding past the cap with stopAtCap stops sending, keeps the session, and a release restores it", () => {
    const gate = startGate();
    const started = gate.scope.currentTime;
    gate.play(70, speech, { route: 1, stopAtCap: true });
    const cappedAt = gate.postedAt("capped");
    expect(cappedAt! - started).toBeGreaterThanOrEqual(60);
    expect(cappedAt! - started).toBeLessThan(60 + QUANTUM_SECONDS);
    expect(gate.node.posted).toEqual([1, "capped", -1]);
    const afterCap = Math.ceil((cappedAt! - started) / QUANTUM_SECONDS);
    expect(gate.heard.slice(afterCap).every((output) => output === -1)).toBe(true);

    gate.play(0.5, quiet, { route: -1 });
    gate.play(0.5, speech, { route: 2 });
    expect(gate.node.posted).toEqual([1, "capped", -1, 2]);
  });

  it("a raised cap holds for as long as it says, then ends the session as the default does", () => {
    const gate = startGate();
    const started = gate.scope.currentTime;
    gate.play(181, speech, { route: 2, cap: 180 });
    expect(gate.postedAt("expired")! - started).toBeGreaterThanOrEqual(180);
    expect(gate.node.posted).toEqual([2, "expired", -1]);
  });

  it("ignores a cap beyond five minutes and thresholds outside 0 to 1", () => {
    const gate = startGate();
    gate.play(0.2, speech, { route: 1, cap: 301, threshold: 2 });
    gate.play(60, speech, 1);
    expect(gate.node.posted).toEqual([1, "expired", -1]);
  });
});
