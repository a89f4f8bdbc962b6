import { describe, expect, it } from "vitest";
import { errorText, explainFailure } from "../../../ui/common/errors";

class OverconstrainedError extends Error {
  override name = "OverconstrainedError";
}

describe("errorText", () => {
  it.each<[string, unknown, string]>([
    ["an error's message", new Error("Seat unavailable"), "Seat unavailable"],
    ["an empty-message error's name", new OverconstrainedError(""), "OverconstrainedError"],
    ["an empty-message DOMException's name", new DOMException("", "NotAllowedError"), "NotAllowedError"],
    ["a message-like object", { message: "Could not bind" }, "Could not bind"],
    ["a host's bare text", "Could not register F6: already in use", "Could not register F6: already in use"],
    ["anything else as text", 404, "404"],
  ])("shows %s", (_case, error, text) => {
    expect(errorText(error)).toBe(text);
  });
});

describe("explainFailure", () => {
  const server = "wss://voice.example.com";
  it.each<[string, string, string, boolean]>([
    [
      "could not establish signal connection: Failed to fetch",
      "Cannot reach the voice server at wss://voice.example.com. Check the address or try again later.",
      "could not establish signal connection: Failed to fetch",
      true,
    ],
    [
      "could not establish signal connection: invalid token, error: token signature is invalid",
      "The voice server refused this invitation: it was signed with another secret. Ask the host for a new session.",
      "could not establish signal connection: invalid token, error: token signature is invalid",
      false,
    ],
    [
      "could not establish signal connection: invalid API key: APIother",
      "The voice server does not know this session's API key. Ask the host for a new session.",
      "could not establish signal connection: invalid API key: APIother",
      false,
    ],
    [
      "Cannot reach the lab's seat service at http://127.0.0.1:17883. Start the lab (scripts/lab) and join again.",
      "Cannot reach the lab's seat service at http://127.0.0.1:17883. Start the lab (scripts/lab) and join again.",
      "",
      true,
    ],
    ["Seat unavailable", "Seat unavailable", "", false],
  ])("%s", (raw, message, detail, retry) => {
    expect(explainFailure(new Error(raw), server)).toEqual({ message, detail, retry });
  });
});
