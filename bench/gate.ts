// Cost of the talk gate per 128-frame quantum, against copying 128 floats.
// Run: npx tsx bench/gate.ts
import { readFileSync } from "node:fs";
import { FakeWorkletScope, QUANTUM } from "../tests/support/node/fake-worklet";

// The processor's text as the document carries it (ui/voice/gate.ts imports it raw).
const gateSource = readFileSync(new URL("../ui/voice/worklet/gate-processor.js", import.meta.url), "utf8");

const RATE = 48000;
const SHAPE = { numberOfInputs: 1, numberOfOutputs: 3, outputChannelCount: [1, 1, 1] };
// 50 s of audio per batch: under the 60 s cap, and each batch gets a fresh gate.
const BATCH = Math.floor((50 * RATE) / QUANTUM);
const RENEW_EVERY = Math.round((0.1 * RATE) / QUANTUM);
const WARMUP_ROUNDS = 3;
const ROUNDS = 20;

const speech = Float32Array.from({ length: QUANTUM }, (_, i) => 0.2 * Math.sin(i / 3));
// Just above the voice threshold (mean power about 0.00004): the speech check runs to the end.
const quiet = Float32Array.from({ length: QUANTUM }, (_, i) => 0.009 * Math.sin(i / 3));
const silence = new Float32Array(QUANTUM);

// The harness alone: the same fake scope, call, clock read and route posts (a listener makes the
// fake port clone and deliver each one, as it does for the gate), with a processor that does nothing.
const idleSource = `class Idle extends AudioWorkletProcessor {
  constructor() { super(); this.port.onmessage = () => {}; }
  process() { return currentTime >= 0; }
}
registerProcessor("talvane-gate", Idle);`;
// The same harness with a processor that only copies its input to one output: the floor of any gate.
const copySource = `class Copy extends AudioWorkletProcessor {
  constructor() { super(); this.port.onmessage = () => {}; }
  process(inputs, outputs) { if (currentTime >= 0) outputs[1][0].set(inputs[0][0]); return true; }
}
registerProcessor("talvane-gate", Copy);`;

// Batches through fresh processors of one scope, so the JIT's feedback carries over between them.
// `carries`: the output that must end up holding the input (-1: none).
function nodeBatches(source: string, route: number, expected: number[], signal = speech, carries = expected[0] ?? -1) {
  const scope = new FakeWorkletScope(source, RATE);
  return () => nodeBatch(scope, route, expected, signal, carries);
}

// One batch; returns nanoseconds per quantum.
function nodeBatch(scope: FakeWorkletScope, route: number, expected: number[], signal: Float32Array, carries: number): number {
  const node = scope.createNode("talvane-gate", SHAPE);
  // Buffers of the worklet's realm, as on the platform.
  const input = scope.floats();
  input.set(signal);
  const inputs = [[input]];
  const outputs = [[scope.floats()], [scope.floats()], [scope.floats()]];
  const start = process.hrtime.bigint();
  for (let i = 0; i < BATCH; i++) {
    if (i % RENEW_EVERY === 0) node.post({ route });
    node.process(inputs, outputs);
  }
  const ns = Number(process.hrtime.bigint() - start) / BATCH;
  // The run must have done what it claims: signal on the route (or none), no expiry.
  if (JSON.stringify(node.posted) !== JSON.stringify(expected)) {
    throw new Error(`route ${route}: gate posted ${JSON.stringify(node.posted)}`);
  }
  const carried = outputs.findIndex(
    ([channel]) => channel.some((sample) => sample !== 0) && channel.every((sample, i) => sample === signal[i]),
  );
  if (carried !== carries) throw new Error(`route ${route}: output ${carried} carried the input`);
  return ns;
}

function copyBatch(): number {
  const from = speech.slice();
  const to = new Float32Array(QUANTUM);
  const start = process.hrtime.bigint();
  for (let i = 0; i < BATCH; i++) {
    from[0] = i;
    to.set(from);
  }
  const ns = Number(process.hrtime.bigint() - start) / BATCH;
  if (to[0] !== BATCH - 1) throw new Error("copy was skipped");
  return ns;
}

const scenarios: [string, () => number][] = [
  ["copy of 128 floats (yardstick)", copyBatch],
  ["harness, idle processor", nodeBatches(idleSource, 0, [])],
  ["harness, copying processor", nodeBatches(copySource, 0, [], speech, 1)],
  ["gate, route 0 with speech", nodeBatches(gateSource, 0, [0])],
  ["gate, route 0, quiet speech", nodeBatches(gateSource, 0, [0], quiet)],
  ["gate, route 0, silence", nodeBatches(gateSource, 0, [], silence)],
  ["gate, route 1", nodeBatches(gateSource, 1, [1])],
];

// Round-robin, so every scenario sees the same load on a shared machine.
const times = scenarios.map(() => [] as number[]);
for (let round = 0; round < WARMUP_ROUNDS + ROUNDS; round++) {
  scenarios.forEach(([, run], i) => {
    const ns = run();
    if (round >= WARMUP_ROUNDS) times[i].push(ns);
  });
}

const middle = (list: number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const best = times.map((list) => Math.min(...list));
const median = times.map(middle);
// Net figures and ratios are taken within each round, whose scenarios run back to back in some
// tens of milliseconds, and then their median: a shared machine's speed moves between rounds.
const [copy, idle, copying] = times;
const perRound = (i: number, figure: (net: number, round: number) => number) =>
  middle(times[i].map((ns, round) => figure(ns - idle[round], round)));

const cell = (value: string, width: number) => value.padStart(width);
console.log(`node ${process.version}; ${ROUNDS} rounds of ${BATCH} quanta each; ns per quantum`);
console.log(
  "".padEnd(32) +
    cell("best", 10) +
    cell("median", 10) +
    cell("vs copy", 10) +
    cell("net", 10) +
    cell("net vs copy", 13) +
    cell("vs copying", 12),
);
scenarios.forEach(([name], i) => {
  const net =
    i >= 2
      ? cell(perRound(i, (ns) => ns).toFixed(1), 10) +
        cell(`${perRound(i, (ns, round) => ns / copy[round]).toFixed(2)}x`, 13) +
        cell(`${perRound(i, (ns, round) => ns / (copying[round] - idle[round])).toFixed(2)}x`, 12)
      : "";
  console.log(
    name.padEnd(32) +
      cell(best[i].toFixed(1), 10) +
      cell(median[i].toFixed(1), 10) +
      cell(`${(median[i] / median[0]).toFixed(2)}x`, 10) +
      net,
  );
});
console.log("net: less the idle harness (fake scope, call, clock read, route posts) of the same round");
console.log("net vs copy, vs copying: medians of each round's ratio against its copy, and against the net of");
console.log("its copying processor (the same copy made inside the harness)");
