// What one client may ask of the room server. A request past these bounds is refused, with a
// leave, before any work is done on it.

// A LiveKit client's offer has a data section, a few receive-only leftovers and a section per
// published track: from the Rust SDK about 15 KB in 7 sections. An answer has the sections of
// the server's own offer.
export const MAX_DESCRIPTION_BYTES = 64 * 1024;
export const MAX_OFFER_SECTIONS = 32;
// Distinct ICE candidates per participant, trickled or inside its descriptions; a client
// gathers a few per network interface.
export const MAX_CANDIDATES = 64;
// Signalling data queued for a client that does not read it.
export const MAX_UNSENT_BYTES = 1 << 20;
// From accepting a connection to its completed upgrade.
export const UPGRADE_MS = 5000;

export class OverBounds extends Error {}

// Throws unless a session description is within the bounds; returns its candidates.
export function checkDescription(sdp: string, maxSections: number): string[] {
  if (Buffer.byteLength(sdp) > MAX_DESCRIPTION_BYTES)
    throw new OverBounds(`session description over ${MAX_DESCRIPTION_BYTES} bytes`);
  const sections = sdp.match(/^m=/gm)?.length ?? 0;
  if (sections > maxSections) throw new OverBounds(`session description with ${sections} sections, over ${maxSections}`);
  return sdp.match(/^a=candidate:.*$/gm)?.map((line) => line.slice(2).trim()) ?? [];
}
