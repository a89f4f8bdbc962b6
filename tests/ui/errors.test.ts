import { describe, expect, it } from "vitest";
import { errorText } from "../../ui/common/errors";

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
