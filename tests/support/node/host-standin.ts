import { createHmac, randomBytes } from "node:crypto";
import type { Page } from "playwright-core";
import { seatGrants, seatNames } from "../../../ui/rules/seats";
import { hostSeatGrant, pass } from "./passes";

// A stand-in for the desktop host's bridge (window.__TALVANE__), installed before the document
// loads. Every invoke is recorded and answered in Node by a per-command answer function, which
// may hold its answer pending or reject with a bare text as the host does; host events are
// emitted to the document's listeners by the test.

export interface Invoke {
  name: string;
  args: Record<string, unknown>;
}

type Answer = (args: Record<string, unknown>) => unknown;

const defaultAnswers: Record<string, Answer> = {
  local_lab: () => false,
  diagnostic: () => false,
  bindings: () => null,
  invites: (args) =>
    signInvites(String(args.key), String(args.secret), undefined, args.hours === undefined ? 2 : Number(args.hours)),
};

export class HostStandin {
  readonly calls: Invoke[] = [];
  private answers = new Map<string, Answer>(Object.entries(defaultAnswers));

  private constructor(private readonly page: Page) {}

  // `facts` are what the bridge tells of the desktop, an X11 one unless the test says otherwise.
  static async install(
    page: Page,
    answers: Record<string, Answer> = {},
    facts: Record<string, unknown> = { desktop: "x11" },
  ): Promise<HostStandin> {
    const host = new HostStandin(page);
    for (const [name, answer] of Object.entries(answers)) host.answer(name, answer);
    await page.exposeFunction("__standinInvoke", async (name: string, args: Record<string, unknown>) => {
      host.calls.push({ name, args });
      const answer = host.answers.get(name);
      if (!answer) return { error: `Command ${name} not found` };
      try {
        return { value: (await answer(args)) ?? null };
      } catch (failure) {
        return { error: failure instanceof Error ? failure.message : String(failure) };
      }
    });
    await page.addInitScript((facts) => {
      type Handler = (event: { payload: unknown }) => void;
      const listeners = new Map<string, Set<Handler>>();
      const w = window as unknown as Record<string, unknown>;
      const call = w.__standinInvoke as (name: string, args: unknown) => Promise<{ value?: unknown; error?: string }>;
      w.__standinEmit = (event: string, payload: unknown) => {
        for (const handler of listeners.get(event) ?? []) handler({ payload });
        return listeners.get(event)?.size ?? 0;
      };
      w.__TALVANE__ = {
        async invoke(name: string, args: Record<string, unknown>) {
          const answer = await call(name, JSON.parse(JSON.stringify(args ?? {})));
          if ("error" in answer) throw answer.error;
          return answer.value;
        },
        async listen(event: string, handler: Handler) {
          if (!listeners.has(event)) listeners.set(event, new Set());
          listeners.get(event)!.add(handler);
          return () => listeners.get(event)?.delete(handler);
        },
        facts,
      };
    }, facts);
    return host;
  }

  answer(name: string, answer: Answer): void {
    this.answers.set(name, answer);
  }

  // Holds this and every later answer of a command until the test releases or rejects them.
  hold(name: string): { release(value?: unknown): void; reject(text: string): void; called: Promise<void> } {
    let resolve!: (value: unknown) => void;
    let reject!: (text: string) => void;
    let called!: () => void;
    const answer = new Promise((ok, fail) => ((resolve = ok), (reject = fail)));
    // A rejection before any call is not an unhandled one.
    answer.catch(() => {});
    const calledPromise = new Promise<void>((ok) => (called = ok));
    this.answer(name, () => (called(), answer));
    return { release: (value = null) => resolve(value), reject: (text) => reject(text), called: calledPromise };
  }

  // Resolves with the number of listeners the document has for the event.
  emit(event: string, payload: unknown): Promise<number> {
    return this.page.evaluate(
      ([e, p]) => (window as unknown as { __standinEmit(e: string, p: unknown): number }).__standinEmit(e, p),
      [event, payload] as const,
    );
  }

  of(name: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.name === name).map((c) => c.args);
  }
}

// Room passes shaped as the host signs them: HS256 over the claims, per seat and slot.
const b64url = (data: string | Buffer) => Buffer.from(data).toString("base64url");

function hs256(secret: string, claims: object): string {
  const head = `${b64url('{"typ":"JWT","alg":"HS256"}')}.${b64url(JSON.stringify(claims))}`;
  return `${head}.${b64url(createHmac("sha256", secret).update(head).digest())}`;
}

export function signInvites(key: string, secret: string, now = Math.floor(Date.now() / 1000), hours = 2): string[] {
  if (!/^[A-Za-z0-9_-]{4,96}$/.test(key)) throw "Check the project API key and secret.";
  if (Buffer.byteLength(secret.trim()) < 32) throw "The API secret is too short: it must be at least 32 characters long.";
  const session = randomBytes(16).toString("hex");
  return Array.from({ length: 8 }, (_, seat) =>
    seatGrants(seat)
      .map((grant) => {
        if (!grant) return "";
        const video = hostSeatGrant(session, grant);
        return hs256(secret.trim(), { exp: now + hours * 3600, iss: key, nbf: now - 10, sub: `seat${seat}`, video });
      })
      .join("~"),
  );
}

// What the local seat service answers for a seat: passes named after the seat, bare room names.
function labPasses(seat: number): Promise<(string | null)[]> {
  return Promise.all(
    seatGrants(seat).map((grant) => (grant ? pass(seatNames[seat], grant.room, { canPublish: grant.publish }) : null)),
  );
}

// The local seat service's POST "/seat/<n>", answered in the page's network layer (the port is
// never bound). `answer` may delay or refuse; by default every seat gets its passes.
export async function routeSeatService(
  page: Page,
  answer: (seat: number) => Promise<number | void> | number | void = () => {},
): Promise<number[]> {
  const asked: number[] = [];
  await page.route(/^http:\/\/127\.0\.0\.1:17883\/seat\/\d+$/, async (route) => {
    const cors = { "access-control-allow-origin": "*", "access-control-allow-headers": "x-talvane" };
    if (route.request().method() === "OPTIONS") return route.fulfill({ status: 204, headers: cors });
    const seat = Number(route.request().url().split("/").pop());
    asked.push(seat);
    const status = (await answer(seat)) ?? 200;
    if (status !== 200) return route.fulfill({ status, headers: cors, body: "" }).catch(() => {});
    await route
      .fulfill({ status, headers: cors, contentType: "application/json", body: JSON.stringify(await labPasses(seat)) })
      .catch(() => {});
  });
  return asked;
}
