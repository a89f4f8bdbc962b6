import { ParticipantInfo_State, Ping, SignalRequest, SignalResponse } from "@livekit/protocol";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import WebSocket from "ws";
import { startRoomServer, type RoomServer } from "../../lab/room-server/server.ts";
import { LAB_KEY, LAB_SECRET, pass } from "../support/node/passes.ts";

// The keep-alive as a bare signalling client sees it, with short intervals.
let server: RoomServer;
const lines: string[] = [];
beforeAll(async () => {
  server = await startRoomServer({
    port: 0,
    key: LAB_KEY,
    secret: LAB_SECRET,
    pingInterval: 1,
    pingTimeout: 2,
    log: (l) => lines.push(l),
  });
});
afterAll(() => server.close());

interface Client {
  ws: WebSocket;
  received: SignalResponse["message"][];
  closed: Promise<void>;
}

async function client(identity: string): Promise<Client> {
  const ws = new WebSocket(`ws://127.0.0.1:${server.port}/rtc?access_token=${await pass(identity, "keepalive")}`);
  const received: SignalResponse["message"][] = [];
  ws.on("message", (data: Buffer) => received.push(SignalResponse.fromBinary(new Uint8Array(data)).message));
  const closed = new Promise<void>((resolve) => ws.on("close", () => resolve()));
  await new Promise((resolve) => ws.once("open", resolve));
  return { ws, received, closed };
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

describe("keep-alive", () => {
  it("announces its intervals, answers pings, and drops a client gone silent", async () => {
    const silent = await client("Sam");
    const pinging = await client("Alex");
    const timer = setInterval(() => {
      const req = new SignalRequest({
        message: { case: "pingReq", value: new Ping({ timestamp: BigInt(Date.now()), rtt: 0n }) },
      });
      pinging.ws.send(req.toBinary());
    }, 500);
    await Promise.race([silent.closed, sleep(4000)]);
    // Past the timeout, the pinging one is still served.
    await sleep(1500);
    clearInterval(timer);

    const join = pinging.received[0];
    expect(join?.case).toBe("join");
    expect(join?.case === "join" && [join.value.pingInterval, join.value.pingTimeout]).toEqual([1, 2]);
    expect(silent.received.at(-1)?.case).toBe("leave");
    expect(silent.ws.readyState).toBe(WebSocket.CLOSED);
    expect(pinging.ws.readyState).toBe(WebSocket.OPEN);
    const pongs = pinging.received.filter((m) => m?.case === "pongResp");
    expect(pongs.length).toBeGreaterThanOrEqual(5);
    // The one still there is told the other has gone.
    expect(
      pinging.received.some(
        (m) =>
          m?.case === "update" &&
          m.value.participants.some((p) => p.identity === "Sam" && p.state === ParticipantInfo_State.DISCONNECTED),
      ),
    ).toBe(true);
    expect(lines.some((line) => line.includes("ping timeout") && line.includes('"Sam"'))).toBe(true);
    pinging.ws.close();
  });
});
