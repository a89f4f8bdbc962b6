// Rejoining by itself after the connection to the voice server is lost: on unless the member
// turned it off on this computer, and spaced out more and more while the server stays away.

const storageKey = "talvane.rejoin";
// Seconds before each attempt; the last one repeats for as long as the member stays.
const delays = [1, 2, 4, 8, 15];

export const rejoinDelay = (attempt: number): number => delays[Math.min(attempt, delays.length - 1)] * 1000;

export function loadAutoRejoin(): boolean {
  try {
    return localStorage.getItem(storageKey) !== "off";
  } catch {
    return true;
  }
}

export function saveAutoRejoin(on: boolean): void {
  try {
    if (on) localStorage.removeItem(storageKey);
    else localStorage.setItem(storageKey, "off");
  } catch {
    // storage unavailable: the choice lasts for this page only
  }
}
