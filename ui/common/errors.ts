// Failures are shown as they arrive: an error's message, a host rejection's bare text. Some
// browser errors carry no message (an exact device that is gone rejects with a bare
// OverconstrainedError), so their name stands in rather than an empty alert.
export function errorText(error: unknown): string {
  if (typeof error === "object" && error !== null && "message" in error) {
    const message = String(error.message);
    if (message === "" && "name" in error && typeof error.name === "string") return error.name;
    return message;
  }
  return String(error);
}

// A server's refusal quotes the pass it refused; the user sees the reason, never the pass.
export function withoutPass(text: string, pass: string): string {
  if (!pass || !text.includes(pass)) return text;
  return text.split(`: ${pass}`).join("").split(pass).join("");
}

// What a failure means to the user: plain words and what to do, with the client's own text kept
// as the detail. `retry` marks a server that could not be reached, which may come back.
export interface Failure {
  message: string;
  detail: string;
  retry: boolean;
}

const unreachable = (server: string) => `Cannot reach the voice server at ${server}. Check the address or try again later.`;

// Known client texts, first match wins.
const explanations: { pattern: RegExp; message: (server: string, detail: string) => string; retry?: boolean }[] = [
  // Already in plain words; the lab may be started again.
  { pattern: /^Cannot reach the lab's seat service/, message: (_, detail) => detail, retry: true },
  {
    pattern: /invalid API key/,
    message: () => "The voice server does not know this session's API key. Ask the host for a new session.",
  },
  {
    pattern: /signature is invalid/,
    message: () => "The voice server refused this invitation: it was signed with another secret. Ask the host for a new session.",
  },
  {
    pattern: /token is expired|token is not valid yet|used before issued/,
    message: () =>
      "The voice server finds this invitation out of date. Check this computer's clock, or ask the host for a new session.",
  },
  {
    pattern: /^could not establish signal connection|Failed to fetch|timed out|websocket/i,
    message: unreachable,
    retry: true,
  },
];

export function explainFailure(error: unknown, server: string): Failure {
  const detail = errorText(error);
  const known = explanations.find(({ pattern }) => pattern.test(detail));
  if (!known) return { message: detail, detail: "", retry: false };
  const message = known.message(server, detail);
  return { message, detail: message === detail ? "" : detail, retry: known.retry === true };
}
