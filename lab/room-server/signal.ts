import { SignalRequest, SignalResponse } from "@livekit/protocol";
import type { WebSocket } from "ws";
import { MAX_UNSENT_BYTES } from "./bounds.ts";

export type Request = NonNullable<SignalRequest["message"]>;
export type Response = NonNullable<SignalResponse["message"]>;

// One participant's signalling socket: protobuf frames in and out, handled one at a time in
// arrival order, and a watchdog that drops a client gone silent.
export class SignalChannel {
  private queue: Promise<void> = Promise.resolve();
  private watchdog?: NodeJS.Timeout;
  private closed = false;
  private readonly onSilence: () => void;
  private readonly onEnd: (why: string, tell: boolean) => void;

  constructor(
    private readonly ws: WebSocket,
    private readonly silenceMs: number,
    handle: (request: Request) => Promise<void>,
    // `tell` is false when the socket is already gone and the client cannot be told.
    onEnd: (why: string, tell: boolean) => void,
  ) {
    this.onSilence = () => onEnd("ping timeout", true);
    this.onEnd = onEnd;
    ws.binaryType = "nodebuffer";
    ws.on("message", (data, isBinary) => {
      this.feed();
      let request: SignalRequest;
      try {
        request = isBinary
          ? SignalRequest.fromBinary(new Uint8Array(data as Buffer))
          : SignalRequest.fromJsonString(data.toString(), { ignoreUnknownFields: true });
      } catch {
        onEnd("unreadable signal message", true);
        return;
      }
      const message = request.message;
      if (!message) return;
      this.queue = this.queue
        .then(() => handle(message))
        .catch((error: unknown) => {
          onEnd(`signal handling failed: ${error instanceof Error ? error.message : String(error)}`, true);
        });
    });
    ws.on("close", () => {
      this.stop();
      onEnd("socket closed", false);
    });
    ws.on("error", () => {
      this.stop();
      onEnd("socket error", false);
    });
    this.feed();
  }

  // A client that does not read what it is sent is dropped rather than queued for.
  send(message: Response): void {
    if (this.closed || this.ws.readyState !== this.ws.OPEN) return;
    if (this.ws.bufferedAmount > MAX_UNSENT_BYTES) {
      this.stop();
      this.ws.terminate();
      this.onEnd(`more than ${MAX_UNSENT_BYTES} bytes unsent`, false);
      return;
    }
    this.ws.send(new SignalResponse({ message }).toBinary());
  }

  close(): void {
    this.stop();
    if (this.ws.readyState === this.ws.OPEN || this.ws.readyState === this.ws.CONNECTING) this.ws.close(1000);
  }

  // Every frame from the client counts as a sign of life.
  private feed(): void {
    if (this.closed) return;
    if (this.watchdog) this.watchdog.refresh();
    else this.watchdog = setTimeout(this.onSilence, this.silenceMs);
  }

  private stop(): void {
    this.closed = true;
    clearTimeout(this.watchdog);
  }
}
