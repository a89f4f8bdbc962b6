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
