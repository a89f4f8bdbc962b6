import { labOrigin } from "../rules/lab-addresses";

const SEAT_SERVICE = `${labOrigin}/seat/`;
// Agreed with the local seat service, which refuses requests without it.
const SEAT_MARKER = "talvane";
export const seatServiceDown = `Cannot reach the lab's seat service at ${labOrigin}. Start the lab (scripts/lab) and join again.`;

// The local lab's room passes for a seat, by slot; null or empty for a slot without a room.
export async function askSeatService(seat: number, signal: AbortSignal): Promise<(string | null)[]> {
  const response = await fetch(`${SEAT_SERVICE}${seat}`, {
    method: "POST",
    headers: { "X-Talvane": SEAT_MARKER },
    signal,
  }).catch((error: unknown) => {
    if (signal.aborted) throw error;
    throw new Error(seatServiceDown);
  });
  if (!response.ok) throw new Error("Seat unavailable");
  const passes: unknown = await response.json();
  if (!Array.isArray(passes) || passes.some((pass) => pass !== null && typeof pass !== "string")) {
    throw new Error("Seat unavailable");
  }
  return passes;
}
