import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MEDIA_FLAGS } from "../../support/node/chromium.ts";
import { startHost, waitFor, type Host } from "../../support/node/host-process.ts";
import { reviewInvitation } from "../../support/node/host-lobby.ts";
import { signInvites } from "../../support/node/host-standin.ts";
import { startGame, xdotool as xdotoolOn, type Game } from "../../support/node/key-recorder.ts";
import { spawnRoomServer, type RoomServer } from "../../support/node/livekit-server.ts";
import { LAB_KEY, LAB_SECRET } from "../../support/node/passes.ts";

// The real desktop console, live on LiveKit's server as the squad leader, with a game in front:
// the mute and deafen shortcuts chosen in its Talk settings change what its footer shows, each
// confirmed by a cue, while its talk keys go on working.
let rooms: RoomServer;
let host: Host;
let game: Game;

const xdotool = (...args: string[]) => xdotoolOn(host.xserver, ...args);
const route = () => host.evaluate<string>(`document.querySelector("footer .route").textContent`);
const shows = (text: string) => expect.poll(route, { timeout: 20000 }).toBe(text);
// The tones of each cue started since the last call.
const cues = () => host.evaluate<number[][]>("window.__cues.splice(0)");
const ON = [880, 1320];
const OFF = [660];

beforeAll(async () => {
  rooms = await spawnRoomServer();
  const flags = MEDIA_FLAGS.map((flag) => `"${flag}"`).join(" ");
  host = await startHost({ windowManager: true, env: { QTWEBENGINE_CHROMIUM_FLAGS: flags } });
  await host.windowId();
  game = await startGame(host.xserver);
});

afterAll(async () => {
  game?.stop();
  await host?.stop();
  await rooms?.stop("SIGKILL");
});

// Every oscillator the page starts, by the tones it is given: the cues are the console's only ones.
const recordCues = `(() => {
  window.__cues = [];
  const create = BaseAudioContext.prototype.createOscillator;
  BaseAudioContext.prototype.createOscillator = function () {
    const tone = create.call(this);
    const tones = [];
    const set = tone.frequency.setValueAtTime.bind(tone.frequency);
    tone.frequency.setValueAtTime = (value, at) => (tones.push(value), set(value, at));
    const start = tone.start.bind(tone);
    tone.start = (when) => (window.__cues.push(tones), start(when));
    return tone;
  };
})()`;

async function joinWithToggles(seat: number, toggles: [string, string]): Promise<void> {
  const code = `TV1~${rooms.url}~${signInvites(LAB_KEY, LAB_SECRET)[seat]}`;
  await reviewInvitation(host, code);
  // Chosen as the user does, in the Talk settings' lists.
  await host.evaluate(`(() => {
    document.querySelector(".talk-settings summary").click();
    const choose = (label, value) => {
      const list = document.querySelector('.talk-settings select[aria-label="' + label + '"]');
      list.value = value;
      list.dispatchEvent(new Event("change", { bubbles: true }));
    };
    choose("Mute my microphone", ${JSON.stringify(toggles[0])});
    choose("Deafen", ${JSON.stringify(toggles[1])});
  })()`);
  await waitFor(
    () =>
      host.evaluate<boolean>(
        `document.querySelector('.talk-settings select[aria-label="Deafen"]').value === ${JSON.stringify(toggles[1])}`,
      ),
    "the chosen shortcuts",
  );
  await host.evaluate(`(() => {
    const name = document.querySelector('.join input[placeholder="Display name"]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(name, "Sam");
    name.dispatchEvent(new Event("input", { bubbles: true }));
    [...document.querySelectorAll(".join button")].find((b) => b.textContent === "Join with mic").click();
  })()`);
  await expect
    .poll(() => host.evaluate<string>(`document.querySelector(".join .mode").textContent`), { timeout: 30000 })
    .toBe("Desktop · Live");
}

describe("mute and deafen shortcuts in the live desktop console", () => {
  it("toggle the microphone and the sound while a game has the focus, each change cued; the talk key still talks", async () => {
    await host.evaluate(recordCues);
    await joinWithToggles(0, ["F8", "F9"]);
    await shows("Voice · Squad A");
    await xdotool("windowactivate", "--sync", game.id);
    game.keys();
    await cues();

    // Each row: the key the player presses in the game, what the console's footer then shows,
    // and the cues it played for it.
    const rows: [string, string, number[][]][] = [
      ["F8", "Mic muted", [OFF]],
      ["F8", "Voice · Squad A", [ON]],
      // Deafened, the console plays nothing: deafening is cued as it goes, and again on the way back.
      ["F9", "Deafened", [OFF]],
      ["F9", "Voice · Squad A", [ON]],
    ];
    for (const [key, shown, cued] of rows) {
      await xdotool("key", key);
      await shows(shown);
      await expect.poll(cues, { timeout: 10000 }).toEqual(cued);
    }

    // The radio's talk key, as before.
    await xdotool("keydown", "ctrl+shift+r");
    await shows("TX · Shared Radio");
    await xdotool("keyup", "r", "keyup", "ctrl+shift");
    await shows("Voice · Squad A");
    // The shortcuts are taken from the game, as the talk keys are by default.
    expect(game.keys().filter((line) => /^press F[89]$/.test(line))).toEqual([]);
  });
});
