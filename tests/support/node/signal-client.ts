// A bare signalling client of the room server: protobuf frames over a WebSocket, no media.
import { AddTrackRequest, SessionDescription, SignalRequest, SignalResponse, TrackType } from "@livekit/protocol";
import WebSocket from "ws";

export interface SignalClient {
  ws: WebSocket;
  // Every message received, with its arrival time.
  received: { at: number; message: SignalResponse["message"] }[];
  closed: Promise<void>;
  send(message: SignalRequest["message"]): void;
}

export async function connectSignal(url: string, token: string): Promise<SignalClient> {
  const ws = new WebSocket(`${url}/rtc?access_token=${token}`);
  const received: SignalClient["received"] = [];
  ws.on("message", (data: Buffer) =>
    received.push({ at: Date.now(), message: SignalResponse.fromBinary(new Uint8Array(data)).message }),
  );
  const closed = new Promise<void>((resolve) => ws.on("close", () => resolve()));
  await new Promise((resolve, reject) => ws.once("open", resolve).once("error", reject));
  return { ws, received, closed, send: (message) => ws.send(new SignalRequest({ message }).toBinary()) };
}

// An offer of a data section and `count` audio sections that each send a track, bundled or not.
export function audioOffer(count: number, bundle: boolean): string {
  const fingerprint = Array.from({ length: 32 }, () => "AB").join(":");
  const mids = Array.from({ length: count }, (_, i) => String(i));
  const lines = [
    "v=0",
    "o=- 1 2 IN IP4 127.0.0.1",
    "s=-",
    "t=0 0",
    ...(bundle ? [`a=group:BUNDLE dc ${mids.join(" ")}`] : []),
    "a=msid-semantic: WMS",
  ];
  const transport = [
    "c=IN IP4 0.0.0.0",
    "a=ice-ufrag:abcd",
    "a=ice-pwd:abcdefghijklmnopqrstuvwx",
    `a=fingerprint:sha-256 ${fingerprint}`,
    "a=setup:actpass",
  ];
  lines.push("m=application 9 UDP/DTLS/SCTP webrtc-datachannel", ...transport, "a=mid:dc", "a=sctp-port:5000");
  for (const mid of mids) {
    lines.push(
      "m=audio 9 UDP/TLS/RTP/SAVPF 111",
      ...transport,
      `a=mid:${mid}`,
      `a=msid:stream track${mid}`,
      "a=sendonly",
      "a=rtcp-mux",
      "a=rtpmap:111 opus/48000/2",
    );
  }
  return `${lines.join("\r\n")}\r\n`;
}

// One round of a join and leave churn: `count` clients in rooms of `roomSize`, every other one
// publishing a track (so the others get offers to receive it), all leaving together once the
// last has joined.
export async function churnRound(
  url: string,
  token: (identity: string, room: string) => Promise<string>,
  count: number,
  roomSize = 8,
): Promise<void> {
  const clients: SignalClient[] = [];
  for (let i = 0; i < count; i += 1) {
    const client = await connectSignal(url, await token(`p${i}`, `churn${Math.floor(i / roomSize)}`));
    clients.push(client);
    if (i % 2) continue;
    client.send({ case: "addTrack", value: new AddTrackRequest({ cid: "track0", name: "mic", type: TrackType.AUDIO }) });
    client.send({ case: "offer", value: new SessionDescription({ type: "offer", sdp: audioOffer(1, true), id: 1 }) });
  }
  // Until every publication has reached its room.
  const end = Date.now() + 10000;
  while (Date.now() < end && clients.some((c, i) => i % 2 === 0 && !c.received.some((r) => r.message?.case === "answer"))) {
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  for (const client of clients) client.ws.close();
  await Promise.all(clients.map((client) => client.closed));
}
