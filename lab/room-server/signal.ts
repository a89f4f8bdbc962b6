import { SignalRequest, SignalResponse } from "@livekit/protocol";
import type { WebSocket } from "ws";

export type Request = NonNullable<SignalRequest["message"]>;
export type Response = NonNullable<SignalResponse["message"]>;

// One participant's signalling socket: protobuf frames in and out, handled one at a time in
// arrival order, and a watchdog that drops a client gone silent.
export class SignalChannel {
  private queue: Promise<void> = Promise.resolve();
  private watchdog?: NodeJS.Timeout;
  private closed = false;

  constructor(
    private readonly ws: WebSocket,
    private readonly silenceMs: number,
    handle: (request: Request) => Promise<void>,
    onClose: (why: string) => void,
  ) {
    ws.binaryType = "nodebuffer";
    ws.on("message", (data, isBinary) => {
      this.feed();
      let request: SignalRequest;
      try {
        request = isBinary
          ? SignalRequest.fromBinary(new Uint8Array(data as Buffer))
          : SignalRequest.fromJsonString(data.toString(), { ignoreUnknownFields: true });
      } catch {
        this.close(1003, "unreadable signal message");
        onClose("unreadable signal message");
        return;
      }
      const message = request.message;
      if (!message) return;
      this.queue = this.queue.then(() => handle(message)).catch((error: unknown) => {
        onClose(`signal handling failed: ${error instanceof Error ? error.message : String(error)}`);
      });
    });
    ws.on("close", () => {
      this.stop();
      onClose("socket closed");
    });
    ws.on("error", () => {
      this.stop();
      onClose("socket error");
    });
    this.feed(() => onClose("ping timeout"));
  }

  send(message: Response): void {
    if (this.closed || this.ws.readyState !== this.ws.OPEN) return;
    this.ws.send(new SignalResponse({ message }).toBinary());
  }

  close(code = 1000, reason = ""): void {
    this.stop();
    if (this.ws.readyState === this.ws.OPEN || this.ws.readyState === this.ws.CONNECTING) this.ws.close(code, reason);
  }

  private timeoutHandler?: () => void;

  // Every frame from the client counts as a sign of life.
  private feed(onTimeout?: () => void): void {
    if (onTimeout) this.timeoutHandler = onTimeout;
    if (this.closed) return;
    clearTimeout(this.watchdog);
    this.watchdog = setTimeout(() => {
      this.close(1000, "ping timeout");
      this.timeoutHandler?.();
    }, this.silenceMs);
  }

  private stop(): void {
    this.closed = true;
    clearTimeout(this.watchdog);
  }
}
