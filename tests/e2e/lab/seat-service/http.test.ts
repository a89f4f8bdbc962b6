import { spawn } from "node:child_process";
import { connect, createServer, type Socket } from "node:net";
import { resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { seatNames } from "../../../../ui/rules/seats";
import { buildDir, freePort } from "../../../support/node/host-process";
import { openSockets, residentBytes } from "../../../support/node/proc";
import { seatServiceEnv, startLab, type RunningLab } from "../../../support/node/seat-service-process";

// The seat service attacked the way any page or program on this machine could: every loop
// is bounded in count and time, and everything stays on loopback.

let lab: RunningLab;
let port: number;

beforeAll(async () => {
  port = await freePort();
  lab = await startLab({ port });
});
afterAll(async () => lab?.stop());

const host = () => `Host: 127.0.0.1:${port}\r\n`;
const seatRequest = (n: number, extra = "") =>
  `POST /seat/${n} HTTP/1.1\r\n${host()}X-Talvane: talvane\r\n${extra}Content-Length: 0\r\n\r\n`;

interface Answer {
  status: number;
  headers: string;
  body: Buffer;
}

// Splits what a connection received into its answers, by their Content-Length.
function answers(data: Buffer): Answer[] {
  const out: Answer[] = [];
  let at = 0;
  while (at < data.length) {
    const end = data.indexOf("\r\n\r\n", at);
    if (end < 0) break;
    const headers = data.subarray(at, end).toString("latin1");
    const length = Number(/\r\ncontent-length: *(\d+)/i.exec(headers)?.[1] ?? 0);
    out.push({ status: Number(headers.slice(9, 12)), headers, body: data.subarray(end + 4, end + 4 + length) });
    at = end + 4 + length;
  }
  return out;
}

// Sends `bytes` on one connection and collects what comes back until the service closes it
// or `waitMs` passes; `closed` tells which.
function exchange(bytes: string | Buffer, waitMs = 20000): Promise<{ data: Buffer; closed: boolean }> {
  return new Promise((done) => {
    const socket = connect(port, "127.0.0.1", () => socket.write(bytes));
    const chunks: Buffer[] = [];
    const finish = (closed: boolean) => {
      clearTimeout(timer);
      socket.destroy();
      done({ data: Buffer.concat(chunks), closed });
    };
    const timer = setTimeout(() => finish(false), waitMs);
    socket.on("data", (c) => chunks.push(c));
    socket.on("close", () => finish(true));
    socket.on("error", () => {});
  });
}

describe("the seat service's request limits", () => {
  it("refuses a large body with 413 before reading it, and stays small", async () => {
    const pid = lab.process.pid!;
    const before = residentBytes(pid);
    let peak = before;
    const sampler = setInterval(() => (peak = Math.max(peak, residentBytes(pid))), 20);
    const total = 256 * 1024 * 1024;
    const chunk = Buffer.alloc(1024 * 1024, "x");
    const received = await new Promise<Buffer>((done) => {
      const socket = connect(port, "127.0.0.1");
      const got: Buffer[] = [];
      let sent = 0;
      const timer = setTimeout(() => end(), 20000);
      const end = () => (clearTimeout(timer), socket.destroy(), done(Buffer.concat(got)));
      const pump = () => {
        while (sent < total && !socket.destroyed) {
          sent += chunk.length;
          if (!socket.write(chunk)) return void socket.once("drain", pump);
        }
      };
      socket.on("connect", () => {
        socket.write(
          `POST /seat/0 HTTP/1.1\r\n${host()}X-Talvane: talvane\r\nContent-Type: text/plain\r\nContent-Length: ${total}\r\n\r\n`,
        );
        pump();
      });
      socket.on("data", (c) => {
        got.push(c);
        if (answers(Buffer.concat(got)).length > 0) end();
      });
      socket.on("close", end);
      socket.on("error", () => {});
    });
    clearInterval(sampler);
    // A service that read the body would hold a good part of its 256 MiB; 16 MiB is no figure
    // of its own, only far from that.
    expect(peak - before).toBeLessThan(16 * 1024 * 1024);
    expect(answers(received).map((a) => a.status)).toEqual([413]);
  });

  it("answers the client past 512 held connections with 503 at once, and serves again once one leaves", async () => {
    // Each holder asks again every second, so none is dropped at the request deadline.
    const holders: Socket[] = [];
    const answered = new Set<Socket>();
    const ask = (s: Socket) => s.writable && s.write(seatRequest(9));
    for (let i = 0; i < 512; i++) {
      const socket = connect(port, "127.0.0.1", () => ask(socket));
      socket.on("data", () => answered.add(socket));
      socket.on("error", () => {});
      holders.push(socket);
    }
    const keep = setInterval(() => holders.forEach(ask), 1000);
    try {
      await expect.poll(() => answered.size, { timeout: 40000 }).toBe(512);
      const busy = await exchange(seatRequest(0, "Connection: close\r\n"));
      expect(answers(busy.data).map((a) => a.status)).toEqual([503]);
      expect(busy.closed).toBe(true);
      holders.pop()!.destroy();
      await expect
        .poll(async () => answers((await exchange(seatRequest(0, "Connection: close\r\n"))).data)[0]?.status, {
          timeout: 30000,
        })
        .toBe(200);
    } finally {
      clearInterval(keep);
      holders.forEach((s) => s.destroy());
    }
  });

  it("keeps answering while 20 slow clients drip their headers, and drops them at a deadline", async () => {
    const slow: Socket[] = [];
    const connected: Promise<void>[] = [];
    const closed: Promise<void>[] = [];
    for (let i = 0; i < 20; i++) {
      const socket = connect(port, "127.0.0.1");
      socket.on("error", () => {});
      connected.push(
        new Promise((done) =>
          socket.once("connect", () => {
            socket.write(`GET / HTTP/1.1\r\n${host()}X-Pad: `);
            slow.push(socket);
            done();
          }),
        ),
      );
      closed.push(new Promise((done) => socket.once("close", () => done())));
    }
    const drip = setInterval(() => slow.forEach((s) => s.writable && s.write("a")), 200);
    try {
      await Promise.all(connected);
      // Until the service holds every slow client's connection, besides its listening socket.
      await expect.poll(() => openSockets(lab.process.pid!), { timeout: 30000 }).toBeGreaterThan(slow.length);
      const { data } = await exchange(seatRequest(0, "Connection: close\r\n"));
      expect(answers(data).map((a) => a.status)).toEqual([200]);
      // Every slow client is cut off at the request deadline even though it never stops sending.
      const times = await Promise.race([
        Promise.all(closed),
        new Promise<"still open">((r) => setTimeout(() => r("still open"), 60000)),
      ]);
      expect(times).not.toBe("still open");
    } finally {
      clearInterval(drip);
      slow.forEach((s) => s.destroy());
    }
  });
});

describe("the seat service's port", () => {
  it("refuses to share its port with a second instance, and frees it at once when it stops", async () => {
    const own = await freePort();
    const first = await startLab({ port: own });
    try {
      const second = spawn(resolve(buildDir(), "talvane-lab"), ["--port", String(own)], {
        env: seatServiceEnv(),
        stdio: ["ignore", "ignore", "pipe"],
      });
      let stderr = "";
      second.stderr!.on("data", (c) => (stderr += c));
      const code = await Promise.race([
        new Promise<number | null>((r) => second.once("exit", (c) => r(c))),
        new Promise<string>((r) => setTimeout(() => r("still running"), 30000)),
      ]);
      if (code === "still running") second.kill("SIGTERM");
      expect(code).toBe(1);
      expect(stderr).toContain(`cannot listen on 127.0.0.1:${own}`);
      // Answers that end with the service closing leave its side of each connection waiting.
      for (let i = 0; i < 3; i++) {
        const reply = await new Promise<string>((done) => {
          const s = connect(own, "127.0.0.1", () =>
            s.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${own}\r\nAccept-Encoding: br\r\nConnection: close\r\n\r\n`),
          );
          let text = "";
          s.on("data", (c) => (text += c.toString("latin1")));
          s.on("close", () => done(text));
          s.on("error", () => {});
        });
        expect(reply.slice(0, 12)).toBe("HTTP/1.1 200");
      }
    } finally {
      await first.stop();
    }
    const other = createServer();
    const listening = await new Promise<string>((done) => {
      other.once("error", (e: NodeJS.ErrnoException) => done(e.code ?? "error"));
      other.listen(own, "127.0.0.1", () => done("listening"));
    });
    other.close();
    expect(listening).toBe("listening");
  });
});

describe("the seat service's HTTP", () => {
  it("answers pipelined requests each in order, then closes when asked", async () => {
    const requests = seatNames.map((_, n) => seatRequest(n)).join("") + seatRequest(8, "Connection: close\r\n");
    const { data, closed } = await exchange(requests);
    const got = answers(data);
    expect(got.map((a) => a.status)).toEqual([200, 200, 200, 200, 200, 200, 200, 200, 404]);
    const identities = got.slice(0, 8).map((a) => {
      const pass = (JSON.parse(a.body.toString()) as string[])[0];
      return JSON.parse(Buffer.from(pass.split(".")[1], "base64url").toString()).sub;
    });
    expect(identities).toEqual(seatNames);
    expect(closed).toBe(true);
  });

  it("forbids framing in every answer, refusals too", async () => {
    const { data } = await exchange(
      `GET / HTTP/1.1\r\n${host()}\r\n` +
        seatRequest(0) +
        `POST /seat/0 HTTP/1.1\r\n${host()}Content-Length: 0\r\n\r\n` +
        seatRequest(8) +
        `PUT / HTTP/1.1\r\n${host()}Content-Length: 0\r\nConnection: close\r\n\r\n`,
    );
    const refused = await exchange(`GET / HTTP/1.1\r\n\r\n`);
    const got = [...answers(data), ...answers(refused.data)];
    expect(got.map((a) => a.status)).toEqual([200, 200, 403, 404, 405, 400]);
    for (const answer of got) {
      expect(answer.headers.split("\r\n")).toEqual(
        expect.arrayContaining(["X-Frame-Options: DENY", "Content-Security-Policy: frame-ancestors 'none'"]),
      );
    }
  });

  it("refuses ambiguous or malformed requests with 400 and answers a bodiless POST like an empty one", async () => {
    const target = "POST /seat/0 HTTP/1.1\r\n";
    const marker = "X-Talvane: talvane\r\n";
    const cases: [string, string, number][] = [
      ["two Content-Length", `${target}${host()}${marker}Content-Length: 0\r\nContent-Length: 5\r\n\r\n`, 400],
      [
        "Content-Length with Transfer-Encoding",
        `${target}${host()}${marker}Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n`,
        400,
      ],
      ["Content-Length: abc", `${target}${host()}${marker}Content-Length: abc\r\n\r\n`, 400],
      ["Content-Length: -1", `${target}${host()}${marker}Content-Length: -1\r\n\r\n`, 400],
      ["a NUL in the marker", `${target}${host()}X-Talvane: talvane\0junk\r\n\r\n`, 400],
      ["an escape byte in the marker", `${target}${host()}X-Talvane: talvane\x1b[2J\r\n\r\n`, 400],
      ["a folded header line", `${target}${host()}X-Talvane:\r\n talvane\r\n\r\n`, 400],
      ["a space before the colon", `${target}${host()}X-Talvane : talvane\r\n\r\n`, 400],
      ["a bare line feed", `POST /seat/0 HTTP/1.1\n${host()}${marker}\r\n`, 400],
      ["no Host", `${target}${marker}\r\n`, 400],
      ["two Host", `${target}${host()}${host()}${marker}\r\n`, 400],
      ["no body and no Content-Length", `${target}${host()}${marker}Connection: close\r\n\r\n`, 200],
      ["an empty body", `${target}${host()}${marker}Content-Length: 0\r\nConnection: close\r\n\r\n`, 200],
      ["a small body", `${target}${host()}${marker}Content-Length: 2\r\nConnection: close\r\n\r\n{}`, 200],
    ];
    for (const [what, request, status] of cases) {
      const { data, closed } = await exchange(request);
      const got = answers(data);
      expect(
        got.map((a) => a.status),
        what,
      ).toEqual([status]);
      expect(closed, what).toBe(true);
      if (status === 400) expect(data.toString("latin1"), what).not.toContain("eyJ");
    }
  });

  it("logs a path with line breaks and escape bytes escaped, on one line", async () => {
    const path = "/seat/0%0aPOST%20/seat/1%20200%1b[31m";
    const before = lab.log().length;
    const { data } = await exchange(
      `POST ${path} HTTP/1.1\r\n${host()}X-Talvane: talvane\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`,
    );
    expect(answers(data).map((a) => a.status)).toEqual([404]);
    await expect.poll(() => lab.log().slice(before), { timeout: 30000 }).toMatch(/\n$/);
    const logged = lab.log().slice(before);
    expect(logged).toBe("POST /seat/0%0APOST%20/seat/1%20200%1B[31m 404\n");
    expect(lab.log()).not.toContain("\x1b");
  });
});
