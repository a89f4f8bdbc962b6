import { readdirSync } from "node:fs";
import { connect, type Socket } from "node:net";
import { Ping, SessionDescription, SignalTarget, TrickleRequest } from "@livekit/protocol";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { pass } from "../support/node/passes.ts";
import { cpuSeconds, residentBytes } from "../support/node/proc.ts";
import { spawnRoomServer, type RoomServer } from "../support/node/room-server.ts";
import { audioOffer, connectSignal, type SignalClient } from "../support/node/signal-client.ts";

// One client with a valid pass, misbehaving on loopback, against the room server in a process
// of its own; every loop is bounded in count and time.
let server: RoomServer;
let roomCount = 0;
const freshRoom = () => `abuse${(roomCount += 1)}`;
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

beforeAll(async () => {
  server = await spawnRoomServer();
});

afterAll(() => server?.stop("SIGKILL"));

const openFiles = (pid: number) => readdirSync(`/proc/${pid}/fd`).length;

async function joined(identity: string, room = freshRoom()): Promise<SignalClient> {
  const client = await connectSignal(server.url, await pass(identity, room));
  const end = Date.now() + 5000;
  while (!client.received.some((r) => r.message?.case === "join") && Date.now() < end) await sleep(20);
  return client;
}

async function until(ok: () => boolean, ms: number): Promise<boolean> {
  const end = Date.now() + ms;
  while (!ok() && Date.now() < end) await sleep(20);
  return ok();
}

// A client that pings every 100 ms, and the longest wait between two of its pongs.
function pinger(client: SignalClient): () => number {
  const timer = setInterval(() => client.send({ case: "pingReq", value: new Ping({ timestamp: BigInt(Date.now()) }) }), 100);
  return () => {
    clearInterval(timer);
    const pongs = client.received.filter((r) => r.message?.case === "pongResp").map((r) => r.at);
    return Math.max(...pongs.slice(1).map((at, i) => at - pongs[i]));
  };
}

describe("room server under abuse", () => {
  it.each([
    ["1,000 audio sections without a bundle", audioOffer(1000, false)],
    ["2,000 bundled audio sections", audioOffer(2000, true)],
    ["32 bundled audio sections and a data section", audioOffer(32, true)],
    ["an offer over 64 KiB", audioOffer(2, true) + `a=x-padding:${"x".repeat(70 * 1024)}\r\n`],
  ])("refuses an offer of %s with a leave, while another client's pings keep their rhythm", async (_case, sdp) => {
    const room = freshRoom();
    const bystander = await joined("Alex", room);
    const gap = pinger(bystander);
    await sleep(500);
    const attacker = await joined("Sam", room);
    attacker.send({ case: "offer", value: new SessionDescription({ type: "offer", sdp, id: 1 }) });
    const left = await until(() => attacker.received.some((r) => r.message?.case === "leave"), 3000);
    await sleep(1000);
    expect(left).toBe(true);
    expect(attacker.received.some((r) => r.message?.case === "answer")).toBe(false);
    expect(gap()).toBeLessThan(1000);
    bystander.ws.close();
  });

  it("leaves no work behind when clients leave in the middle of a negotiation", async () => {
    const files = openFiles(server.pid);
    const clients = [await joined("Sam"), await joined("Alex")];
    clients[0].send({ case: "offer", value: new SessionDescription({ type: "offer", sdp: audioOffer(1000, false), id: 1 }) });
    clients[1].send({ case: "offer", value: new SessionDescription({ type: "offer", sdp: audioOffer(2000, true), id: 1 }) });
    await sleep(50);
    for (const client of clients) client.ws.terminate();
    await sleep(1000);
    const cpu = cpuSeconds(server.pid);
    await sleep(2000);
    expect(cpuSeconds(server.pid) - cpu).toBeLessThan(0.2);
    expect(openFiles(server.pid)).toBeLessThanOrEqual(files);
  });

  it("refuses a client that trickles more candidates than a client gathers", async () => {
    const client = await joined("Sam");
    for (let i = 0; i < 100; i += 1) {
      const candidateInit = JSON.stringify({
        candidate: `candidate:${i} 1 udp 2122260223 10.1.${i >> 8}.${i & 255} ${40000 + i} typ host`,
        sdpMid: "0",
        sdpMLineIndex: 0,
      });
      client.send({ case: "trickle", value: new TrickleRequest({ candidateInit, target: SignalTarget.PUBLISHER }) });
    }
    expect(await until(() => client.received.some((r) => r.message?.case === "leave"), 3000)).toBe(true);
  });

  it("drops a client that never reads what it is sent", async () => {
    const before = residentBytes(server.pid);
    const client = await joined("Sam");
    // The client stops reading; its pings still go out, and their pongs pile up at the server.
    (client.ws as unknown as { _socket: Socket })._socket.pause();
    for (let batch = 0; batch < 50 && client.ws.readyState === client.ws.OPEN; batch += 1) {
      for (let i = 0; i < 20000; i += 1) client.send({ case: "ping", value: 1n });
      await sleep(20);
    }
    const dropped = await until(() => server.output().includes("bytes unsent"), 5000);
    const grown = residentBytes(server.pid) - before;
    expect(dropped).toBe(true);
    expect(grown).toBeLessThan(200 * 1024 * 1024);
    (client.ws as unknown as { _socket: Socket })._socket.resume();
    await Promise.race([client.closed, sleep(3000)]);
    expect(client.ws.readyState).toBe(client.ws.CLOSED);
  });

  it("closes connections that do not complete their upgrade within a few seconds, and serves others meanwhile", async () => {
    const port = Number(new URL(server.url).port);
    const sockets: { socket: Socket; closed: boolean }[] = [];
    for (let i = 0; i < 40; i += 1) {
      const socket = connect(port, "127.0.0.1");
      const entry = { socket, closed: false };
      socket.on("close", () => (entry.closed = true)).on("error", () => undefined);
      // Half of them send part of an upgrade request and then nothing more.
      if (i % 2) socket.write("GET /rtc HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n");
      sockets.push(entry);
    }
    const client = await joined("Sam");
    expect(client.received.some((r) => r.message?.case === "join")).toBe(true);
    expect(await until(() => sockets.every((s) => s.closed), 8000)).toBe(true);
    // The upgraded one stays.
    expect(client.ws.readyState).toBe(client.ws.OPEN);
    client.ws.close();
  });
});
