import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import { createServer as createTlsServer } from "node:https";
import type { AddressInfo } from "node:net";
import type { Duplex } from "node:stream";
import { DisconnectReason, LeaveRequest, LeaveRequest_Action, SignalResponse } from "@livekit/protocol";
import { WebSocketServer, type WebSocket } from "ws";
import { UPGRADE_MS } from "./bounds.ts";
import { logEvent, type LogSink } from "./log.ts";
import { Participant, type Lab } from "./participant.ts";
import { checkPass, PassRefused, type RoomPass } from "./pass.ts";
import { RoomRegistry } from "./rooms.ts";
import { SignalChannel } from "./signal.ts";

export interface RoomServerOptions {
  port: number;
  host?: string;
  key: string;
  secret: string;
  log?: LogSink;
  // Serves wss instead of ws, for clients that accept only secure room addresses.
  tls?: { key: string; cert: string };
  // Keep-alive in seconds, announced to every client; defaults 5 and 15.
  pingInterval?: number;
  pingTimeout?: number;
}

export interface RoomServer {
  port: number;
  registry: RoomRegistry<Participant>;
  close(): Promise<void>;
}

const VERSION = "0.1.0";

// The signalling paths: the client tries the single-connection path first and, when it is
// not found, joins again on the path with separate publisher and subscriber connections,
// which is the one served here.
const RTC_PATH = "/rtc";
const SINGLE_PC_PATH = "/rtc/v1";

type Admission = { ok: true; pass: RoomPass } | { ok: false; status: number; text: string };

// Browser clients put the pass in the query (a WebSocket upgrade from a page cannot carry
// headers); other clients send it as a bearer token.
function passOf(req: IncomingMessage, url: URL): string | null {
  const bearer = /^Bearer\s+(\S+)$/i.exec(req.headers.authorization ?? "");
  return bearer?.[1] ?? url.searchParams.get("access_token");
}

function admit(req: IncomingMessage, url: URL, options: RoomServerOptions): Admission {
  const token = passOf(req, url);
  if (!token) return { ok: false, status: 401, text: "no room pass given" };
  try {
    return { ok: true, pass: checkPass(token, options.key, options.secret) };
  } catch (error) {
    if (error instanceof PassRefused) return { ok: false, status: 401, text: error.message };
    throw error;
  }
}

function refuseUpgrade(socket: Duplex, status: number, text: string): void {
  const reason = status === 401 ? "Unauthorized" : "Not Found";
  socket.end(
    `HTTP/1.1 ${status} ${reason}\r\nContent-Type: text/plain\r\nContent-Length: ${Buffer.byteLength(text)}\r\nConnection: close\r\n\r\n${text}`,
  );
}

// The client asks this after a refused upgrade to learn why; it is fetched cross-origin.
function validate(req: IncomingMessage, url: URL, res: ServerResponse, options: RoomServerOptions): void {
  const headers = { "Content-Type": "text/plain", "Access-Control-Allow-Origin": "*" };
  const admission = admit(req, url, options);
  if (!admission.ok) {
    res.writeHead(admission.status, headers).end(admission.text);
  } else if (url.pathname === `${SINGLE_PC_PATH}/validate`) {
    res.writeHead(404, headers).end("single peer connection signalling is not served here");
  } else {
    res.writeHead(200, headers).end("success");
  }
}

export function startRoomServer(options: RoomServerOptions): Promise<RoomServer> {
  const sink = options.log ?? ((line: string) => console.log(line));
  const lab: Lab = {
    registry: new RoomRegistry<Participant>(),
    log: sink,
    version: VERSION,
    pingInterval: options.pingInterval ?? 5,
    pingTimeout: options.pingTimeout ?? 15,
  };
  const wss = new WebSocketServer({ noServer: true, maxPayload: 1 << 20 });
  const respond = (req: IncomingMessage, res: ServerResponse) => {
    const url = new URL(req.url ?? "/", "http://lab");
    if (req.method === "GET" && (url.pathname === `${RTC_PATH}/validate` || url.pathname === `${SINGLE_PC_PATH}/validate`)) {
      validate(req, url, res, options);
    } else {
      res.writeHead(404, { "Content-Type": "text/plain" }).end("not found");
    }
  };
  const http = options.tls ? createTlsServer({ ...options.tls, handshakeTimeout: UPGRADE_MS }, respond) : createServer(respond);

  // A connection has a few seconds to complete its upgrade; the signalling socket it becomes
  // then has a watchdog of its own.
  const deadlines = new WeakMap<Duplex, NodeJS.Timeout>();
  http.on(options.tls ? "secureConnection" : "connection", (socket: Duplex) => {
    const deadline = setTimeout(() => socket.destroy(), UPGRADE_MS);
    deadlines.set(socket, deadline);
    socket.once("close", () => clearTimeout(deadline));
  });

  http.on("upgrade", (req: IncomingMessage, socket: Duplex, head: Buffer) => {
    const url = new URL(req.url ?? "/", "http://lab");
    if (url.pathname !== RTC_PATH) return refuseUpgrade(socket, 404, "not found");
    const admission = admit(req, url, options);
    if (!admission.ok) {
      logEvent(sink, "refused", { why: admission.text });
      return refuseUpgrade(socket, admission.status, admission.text);
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      clearTimeout(deadlines.get(socket));
      if (url.searchParams.get("reconnect") === "1") return refuseResume(ws, admission.pass, sink);
      const participant = new Participant(lab, admission.pass);
      const channel = new SignalChannel(
        ws,
        lab.pingTimeout * 1000,
        (request) => participant.handle(request),
        (why, tell) => participant.end(why, tell ? DisconnectReason.STATE_MISMATCH : DisconnectReason.CLIENT_INITIATED, tell),
      );
      participant.attach(channel);
      participant.join();
    });
  });

  return new Promise((resolve, reject) => {
    http.once("error", reject);
    http.listen(options.port, options.host ?? "127.0.0.1", () => {
      http.off("error", reject);
      const port = (http.address() as AddressInfo).port;
      logEvent(sink, "listening", { address: `${options.tls ? "wss" : "ws"}://${options.host ?? "127.0.0.1"}:${port}` });
      resolve({
        port,
        registry: lab.registry,
        close: () => {
          for (const room of lab.registry.all()) {
            for (const participant of [...room.members.values()])
              participant.end("server stopped", DisconnectReason.SERVER_SHUTDOWN);
          }
          wss.close();
          return new Promise<void>((done) => {
            http.close(() => done());
            http.closeAllConnections();
          });
        },
      });
    });
  });
}

// A participant's state does not survive its connection, so a resume is answered with a
// leave that tells the client the session is over.
function refuseResume(ws: WebSocket, pass: RoomPass, sink: LogSink): void {
  logEvent(sink, "resume refused", { room: pass.room, identity: pass.identity });
  const leave = new LeaveRequest({ reason: DisconnectReason.STATE_MISMATCH, action: LeaveRequest_Action.DISCONNECT });
  ws.send(new SignalResponse({ message: { case: "leave", value: leave } }).toBinary(), () => ws.close());
}
