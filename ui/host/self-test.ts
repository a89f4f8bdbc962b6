import { invoke } from "./bridge";
import { errorText } from "../common/errors";

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const report = (message: string) => invoke("diagnostic", { message });

function element(selector: string, missing: string): HTMLElement {
  const found = document.querySelector<HTMLElement>(selector);
  if (!found) throw new Error(missing);
  return found;
}

// Only what a user could do: the join bar's button, its status text and the transmit line.
const joinButton = () => element(".join button", "missing join bar");
const statusText = () => element(".join .mode", "missing join bar").textContent ?? "";
const alertText = () => document.querySelector('[role="alert"]')?.textContent ?? undefined;
const sample = () => report(`sample ${element(".route", "missing transmit line").textContent ?? ""}`);

const keySteps: [number, "down" | "up"][] = [
  [1, "down"],
  [1, "up"],
  [2, "down"],
  [2, "up"],
];

// Scripted end-to-end run with a test tone, reported line by line; the host's answer to "start"
// decides whether it happens at all.
export async function nativeCheck(): Promise<void> {
  try {
    if ((await report("start")) !== true) return;
  } catch {
    return;
  }
  try {
    const mic = typeof navigator.mediaDevices?.getUserMedia === "function";
    const rtc = typeof RTCPeerConnection === "function";
    await report(`secure=${window.isSecureContext} mic=${mic} rtc=${rtc}`);
    if (!mic) throw new Error("missing microphone API");
    window.__talvaneTestSource = true;
    await sleep(300);
    joinButton().click();
    for (let poll = 0; poll < 120; poll++) {
      await sleep(150);
      const alert = alertText();
      if (alert !== undefined) throw new Error(alert);
      if (!statusText().includes("Live")) continue;
      await sleep(3000);
      await sample();
      for (const [key, step] of keySteps) {
        await report(`key${key}${step}`);
        await sleep(1700);
        await sample();
      }
      await sleep(500);
      // A session that ended meanwhile is not left: the button would join again.
      if (!statusText().includes("Live")) throw new Error(alertText() ?? "Session ended before the run did");
      joinButton().click();
      await sleep(250);
      await report("done");
      return;
    }
    throw new Error("Timeout");
  } catch (failure) {
    await report(`failed ${errorText(failure)}`).catch(() => {});
  } finally {
    // Joins after the run, by hand, use the microphone again.
    delete window.__talvaneTestSource;
  }
}
