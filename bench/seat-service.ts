// Seat service figures under abuse, on loopback, for each build directory given (default: build):
//   - resident memory before, at the peak of and after two 256 MiB POST bodies sent at once;
//   - the time for a seat request alone, and while 20 clients drip a header byte every second;
//   - the 50th and 99th percentiles of 500 seat requests made at once;
//   - the first answer to a client past 512 held connections, and how long it took.
// Run: npx tsx bench/seat-service.ts [build-dir ...]   (e.g. a build of the parent commit first)
import { connect, type Socket } from "node:net";
import { freePort } from "../tests/support/node/host-process.ts";
import { residentBytes } from "../tests/support/node/proc.ts";
import { startLab } from "../tests/support/node/seat-service-process.ts";
import { percentile } from "../tests/support/node/stats.ts";

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const MiB = 1024 * 1024;

const residentMiB = (pid: number) => residentBytes(pid) / MiB;

// One seat request on its own connection; its time in ms, or null without an answer in time.
function seatRequest(port: number, limitMs = 10000): Promise<number | null> {
  const started = performance.now();
  return new Promise((done) => {
    const socket = connect(port, "127.0.0.1", () =>
      socket.write(
        `POST /seat/0 HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Talvane: talvane\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`,
      ),
    );
    let text = "";
    const finish = (ms: number | null) => (clearTimeout(timer), socket.destroy(), done(ms));
    const timer = setTimeout(() => finish(null), limitMs);
    socket.on("data", (c) => {
      text += c.toString("latin1");
      if (text.startsWith("HTTP/1.1 200") && text.includes("\r\n\r\n")) finish(performance.now() - started);
    });
    socket.on("error", () => finish(null));
  });
}

// Sends a `bytes` long body with a matching Content-Length until an answer comes or it is all sent.
function bigPost(port: number, bytes: number): Promise<string> {
  const chunk = Buffer.alloc(MiB, "x");
  return new Promise((done) => {
    const socket = connect(port, "127.0.0.1");
    let sent = 0;
    let answer = "";
    const finish = () => (clearTimeout(timer), socket.destroy(), done(answer.slice(9, 12) || "none"));
    const timer = setTimeout(finish, 60000);
    const pump = () => {
      while (sent < bytes && !socket.destroyed) {
        sent += chunk.length;
        if (!socket.write(chunk)) return void socket.once("drain", pump);
      }
    };
    socket.on("connect", () => {
      socket.write(`POST /seat/0 HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Talvane: talvane\r\nContent-Length: ${bytes}\r\n\r\n`);
      pump();
    });
    socket.on("data", (c) => {
      answer += c.toString("latin1");
      if (answer.includes("\r\n\r\n")) finish();
    });
    socket.on("close", finish);
    socket.on("error", () => {});
  });
}

// The status of the first answer to one seat request and its time in ms; null without one in time.
function firstAnswer(port: number, limitMs: number): Promise<{ status: string; ms: number } | null> {
  const started = performance.now();
  return new Promise((done) => {
    const socket = connect(port, "127.0.0.1", () =>
      socket.write(
        `POST /seat/0 HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Talvane: talvane\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`,
      ),
    );
    let text = "";
    const finish = (answer: { status: string; ms: number } | null) => (clearTimeout(timer), socket.destroy(), done(answer));
    const timer = setTimeout(() => finish(null), limitMs);
    socket.on("data", (c) => {
      text += c.toString("latin1");
      if (text.includes("\r\n\r\n")) finish({ status: text.slice(9, 12), ms: performance.now() - started });
    });
    socket.on("error", () => finish(null));
  });
}

// Holds 512 connections, each asking again every second so none reaches the request deadline,
// and times the answer to one more client.
async function pastTheCap(port: number): Promise<string> {
  const held: Socket[] = [];
  const answered = new Set<Socket>();
  const ask = (s: Socket) =>
    s.writable && s.write(`POST /seat/9 HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Talvane: talvane\r\n\r\n`);
  for (let i = 0; i < 512; i++) {
    const socket = connect(port, "127.0.0.1", () => ask(socket));
    socket.on("data", () => answered.add(socket));
    socket.on("error", () => {});
    held.push(socket);
  }
  const keep = setInterval(() => held.forEach(ask), 1000);
  while (answered.size < 512) await sleep(50);
  const answer = await firstAnswer(port, 60000);
  clearInterval(keep);
  held.forEach((s) => s.destroy());
  return answer ? `${answer.status} in ${answer.ms.toFixed(1)} ms` : "no answer in 60 s";
}

const format = (ms: number | null) => (ms === null ? "no answer in 10 s" : `${ms.toFixed(1)} ms`);

for (const dir of process.argv.slice(2).length ? process.argv.slice(2) : ["build"]) {
  process.env.TALVANE_BUILD_DIR = dir;
  const port = await freePort();
  const lab = await startLab({ port });
  const pid = lab.process.pid!;
  console.log(`\n${dir}/talvane-lab`);

  const before = residentMiB(pid);
  let peak = before;
  const sampler = setInterval(() => (peak = Math.max(peak, residentMiB(pid))), 10);
  const statuses = await Promise.all([bigPost(port, 256 * MiB), bigPost(port, 256 * MiB)]);
  clearInterval(sampler);
  await sleep(500);
  console.log(
    `  two 256 MiB bodies (answered ${statuses.join(", ")}): resident ${before.toFixed(1)} MiB before, ` +
      `${peak.toFixed(1)} MiB at the peak, ${residentMiB(pid).toFixed(1)} MiB after`,
  );

  const alone: number[] = [];
  for (let i = 0; i < 5; i++) alone.push((await seatRequest(port)) ?? NaN);
  const slow: Socket[] = [];
  for (let i = 0; i < 20; i++) {
    const socket = connect(port, "127.0.0.1", () => socket.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Pad: `));
    socket.on("error", () => {});
    slow.push(socket);
  }
  const drip = setInterval(() => slow.forEach((s) => s.writable && s.write("a")), 1000);
  await sleep(1000);
  const whileSlow = await seatRequest(port);
  clearInterval(drip);
  slow.forEach((s) => s.destroy());
  console.log(
    `  seat request alone: median ${percentile(alone, 0.5).toFixed(1)} ms; while 20 clients drip: ${format(whileSlow)}`,
  );

  await sleep(500);
  const burst = await Promise.all(Array.from({ length: 500 }, () => seatRequest(port)));
  const answered = burst.filter((ms): ms is number => ms !== null);
  console.log(
    `  500 seat requests at once: ${answered.length} answered, p50 ${percentile(answered, 0.5).toFixed(1)} ms, ` +
      `p99 ${percentile(answered, 0.99).toFixed(1)} ms`,
  );
  await sleep(500);
  console.log(`  one client past 512 held connections: ${await pastTheCap(port)}`);
  await lab.stop();
}
