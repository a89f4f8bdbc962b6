import WebSocket from "ws";

// Drives one page of Qt WebEngine over its DevTools port: Playwright's CDP connection
// needs browser-context support that Qt WebEngine lacks, so this speaks to the page target.
export interface PageTarget {
  id: string;
  type: string;
  url: string;
  title: string;
  webSocketDebuggerUrl: string;
}

class EvaluationError extends Error {
  constructor(
    message: string,
    readonly value: unknown,
  ) {
    super(message);
  }
}

export async function listTargets(port: number): Promise<PageTarget[]> {
  const response = await fetch(`http://127.0.0.1:${port}/json`);
  return (await response.json()) as PageTarget[];
}

export class DevToolsPage {
  private nextId = 1;
  private pending = new Map<number, { resolve(v: unknown): void; reject(e: Error): void }>();
  private listeners = new Set<(method: string, params: any) => void>();

  private constructor(private readonly socket: WebSocket) {
    socket.on("message", (data) => {
      const message = JSON.parse(data.toString());
      if (message.method) for (const listener of [...this.listeners]) listener(message.method, message.params);
      const waiter = message.id !== undefined ? this.pending.get(message.id) : undefined;
      if (!waiter) return;
      this.pending.delete(message.id);
      if (message.error) waiter.reject(new Error(`${message.error.message} (${message.error.code})`));
      else waiter.resolve(message.result);
    });
    socket.on("close", () => {
      for (const waiter of this.pending.values()) waiter.reject(new Error("DevTools connection closed"));
      this.pending.clear();
    });
  }

  static async open(target: PageTarget): Promise<DevToolsPage> {
    const socket = new WebSocket(target.webSocketDebuggerUrl, { perMessageDeflate: false });
    await new Promise<void>((resolve, reject) => {
      socket.once("open", () => resolve());
      socket.once("error", reject);
    });
    return new DevToolsPage(socket);
  }

  send<T = any>(method: string, params: Record<string, unknown> = {}): Promise<T> {
    const id = this.nextId++;
    return new Promise<T>((resolve, reject) => {
      this.pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
      this.socket.send(JSON.stringify({ id, method, params }));
    });
  }

  // The next event of that method whose parameters pass the test.
  nextEvent<T = any>(method: string, test: (params: T) => boolean = () => true): Promise<T> {
    return new Promise<T>((resolve) => {
      const listener = (name: string, params: any) => {
        if (name !== method || !test(params)) return;
        this.listeners.delete(listener);
        resolve(params as T);
      };
      this.listeners.add(listener);
    });
  }

  // The expression's value (awaited when it is a promise); a throw or rejection becomes an
  // EvaluationError carrying the thrown value.
  async evaluate<T = unknown>(expression: string): Promise<T> {
    const result = await this.send("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true });
    if (result.exceptionDetails) {
      const thrown = result.exceptionDetails.exception;
      throw new EvaluationError(thrown?.description ?? result.exceptionDetails.text, thrown?.value);
    }
    return result.result.value as T;
  }

  close(): void {
    this.socket.close();
  }
}
