import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { spawnRoomServer, type RoomServer } from "../../support/node/livekit-server.ts";
import { launchLabBrowser, openConsole, toneWav } from "../../support/node/lab-browser.ts";
import { bundle, pageScript } from "../../support/node/pages.ts";
import { startLab, type RunningLab } from "../../support/node/seat-service-process";
import { speechSamples, steadySamples, typingSamples, wavFile } from "../../support/node/sound-files.ts";

// Talking and hearing as a team does it, in browser clients through the lab's room server:
// every console captures its own fake microphone sound.
let lab: RunningLab;
let rooms: RoomServer;
let steady: Browser;
let speech: Browser;
let typing: Browser;
let quiet: Browser;
let outputTap: string;

beforeAll(async () => {
  rooms = await spawnRoomServer({ port: 17880 });
  lab = await startLab({ port: 17883 });
  [steady, speech, typing, quiet] = await Promise.all([
    launchLabBrowser(wavFile(steadySamples(10, -12), "steady.wav")),
    launchLabBrowser(wavFile(speechSamples(10, { db: -18 }), "speech.wav")),
    launchLabBrowser(wavFile(typingSamples(10), "typing.wav")),
    launchLabBrowser(toneWav(0, 1, 2)),
  ]);
  outputTap = (await bundle(pageScript("output-tap.ts"), { globalName: "OutputTap" })).script;
});

afterAll(async () => {
  await Promise.all([steady, speech, typing, quiet].map((browser) => browser?.close()));
  await lab?.stop();
  await rooms?.stop("SIGKILL");
});

const route = (page: Page) => page.locator("footer .route").textContent();
const strip = (page: Page, channel: string) => page.locator(`section.strip[aria-label="${channel}"]`);

// Every status text a channel strip shows over a while; speech comes in bursts.
async function heard(page: Page, channel: string, ms = 2000): Promise<Set<string>> {
  const seen = new Set<string>();
  const end = Date.now() + ms;
  while (Date.now() < end) {
    seen.add((await strip(page, channel).locator(".stripstatus span").textContent()) ?? "");
    await page.waitForTimeout(100);
  }
  return seen;
}

// Every text the footer's route shows over a while, read in the page so no short change is missed.
function routes(page: Page, ms = 2000): Promise<Set<string>> {
  return page
    .evaluate(async (ms) => {
      const seen = new Set<string>();
      const end = performance.now() + ms;
      while (performance.now() < end) {
        seen.add(document.querySelector("footer .route")?.textContent ?? "");
        await new Promise((done) => requestAnimationFrame(done));
      }
      return [...seen];
    }, ms)
    .then((texts) => new Set(texts));
}

// The mean power the page plays, left and right, over a second.
async function played(page: Page): Promise<{ left: number; right: number }> {
  return page.evaluate(async () => {
    const read = (window as unknown as { __output: () => [number, number] }).__output;
    let left = 0;
    let right = 0;
    for (let k = 0; k < 20; k++) {
      const [l, r] = read();
      left += l / 20;
      right += r / 20;
      await new Promise((done) => setTimeout(done, 50));
    }
    return { left, right };
  });
}

const db = (power: number) => 10 * Math.log10(power);
// Between the key clicks (about -28 dBFS at their loudest) and the voice (about -15 dBFS).
const THRESHOLD = -22;

describe("talking and hearing through the room server", () => {
  it("keeps a channel's loudness when it is panned to one side", async () => {
    const sam = await openConsole(steady, 0);
    const alex = await openConsole(quiet, 2, outputTap);
    const squad = strip(alex, "Squad A");
    // Measured once the voice has arrived and its level has settled.
    let centred = await played(alex);
    await expect
      .poll(
        async () => {
          const last = centred;
          centred = await played(alex);
          return last.left > 1e-6 && Math.abs(db(centred.left) - db(last.left)) < 0.3;
        },
        { timeout: 30000 },
      )
      .toBe(true);
    await squad.getByRole("button", { name: "Right" }).click();
    const right = await played(alex);
    await squad.getByRole("button", { name: "Both" }).click();
    const centredAgain = await played(alex);

    const total = ({ left, right }: { left: number; right: number }) => db(left + right);
    expect(Math.abs(total(right) - total(centred))).toBeLessThan(1);
    expect(Math.abs(total(right) - total(centredAgain))).toBeLessThan(1);
    // Mono to the chosen side, equal power in the middle.
    expect(db(right.right) - db(right.left)).toBeGreaterThan(15);
    expect(Math.abs(db(centred.left) - db(centred.right))).toBeLessThan(0.5);
    await sam.context().close();
    await alex.context().close();
  });

  it("keeps typing under the squad threshold off the air and sends speech over it, the meter showing which", async () => {
    const jordan = await openConsole(quiet, 3);
    const alex = await openConsole(typing, 2);
    // At the usual threshold the key clicks put Alex on the air.
    const before = await routes(alex);
    expect(before).toContain("TX · Squad A");
    const quinn = await openConsole(speech, 4);

    for (const page of [alex, quinn]) {
      await page.getByText("Talk settings").click();
      await page.getByLabel("Voice threshold").fill(String(THRESHOLD));
    }
    // Alex watches the clicks stay under the mark while Quinn's voice goes over it.
    const meter = (page: Page) => page.getByRole("meter", { name: "Squad mic level" });
    const loudest = async (page: Page) => {
      let top = -100;
      for (let k = 0; k < 20; k++) {
        top = Math.max(top, Number(await meter(page).getAttribute("aria-valuenow")));
        await page.waitForTimeout(100);
      }
      return top;
    };
    const [typed, spoken] = await Promise.all([loudest(alex), loudest(quinn)]);
    expect(typed).toBeLessThanOrEqual(THRESHOLD);
    expect(typed).toBeGreaterThan(-60);
    expect(spoken).toBeGreaterThan(THRESHOLD);

    const [squad, typist] = await Promise.all([heard(jordan, "Squad A", 3000), routes(alex, 3000)]);
    expect([...squad].filter((text) => text.includes("Alex"))).toEqual([]);
    expect([...squad].some((text) => text.includes("Quinn"))).toBe(true);
    expect(typist).toEqual(new Set(["Voice · Squad A"]));

    // Push-to-talk sends whatever the microphone hears, but only while its key is held.
    await alex.getByLabel("Squad push-to-talk").check();
    await alex.getByRole("button", { name: "Hold to talk to Squad A" }).hover();
    await alex.mouse.down();
    await expect.poll(() => route(alex), { timeout: 10000 }).toBe("TX · Squad A");
    expect(await routes(alex, 1500)).toEqual(new Set(["TX · Squad A"]));
    await alex.mouse.up();
    await expect.poll(() => route(alex), { timeout: 10000 }).toBe("Hold to talk · Squad A");
    for (const page of [jordan, alex, quinn]) await page.context().close();
  });

  it("stops sending at the talk cap with that setting, keeps listening, and talks again after a release", async () => {
    // A cap of a few seconds, set as any cap is kept, stands in for a long briefing.
    const sam = await openConsole(steady, 0, () =>
      localStorage.setItem("talvane.seat.Sam", JSON.stringify({ voice: { cap: 4, stopAtCap: true } })),
    );
    const riley = await openConsole(speech, 1);
    await sam.keyboard.down("KeyR");
    expect(await heard(riley, "Shared Radio")).toContain("Sam speaking");
    await expect.poll(() => route(sam), { timeout: 20000 }).toBe("Talk cap reached · release the key to talk again");
    // What was on its way when the cap came still arrives; then nothing more.
    await expect.poll(() => strip(riley, "Shared Radio").locator(".stripstatus span").textContent()).toBe("Quiet");
    expect(await heard(riley, "Shared Radio", 2000)).toEqual(new Set(["Quiet"]));
    // Still in the session, hearing the others.
    await riley.keyboard.down("KeyB");
    expect(await heard(sam, "All Players")).toContain("Riley speaking");
    await riley.keyboard.up("KeyB");
    expect(await sam.locator(".join .mode").textContent()).toBe("Browser · Live");

    await sam.keyboard.up("KeyR");
    await sam.keyboard.down("KeyR");
    expect(await heard(riley, "Shared Radio")).toContain("Sam speaking");
    await sam.keyboard.up("KeyR");
    await sam.context().close();
    await riley.context().close();
  });

  it("joins to listen when the computer has no microphone at all", async () => {
    const sam = await openConsole(steady, 0);
    const alex = await openConsole(quiet, 2, () => {
      const devices = navigator.mediaDevices;
      devices.getUserMedia = () => Promise.reject(new DOMException("Requested device not found", "NotFoundError"));
      const list = devices.enumerateDevices.bind(devices);
      devices.enumerateDevices = async () => (await list()).filter((device) => device.kind !== "audioinput");
    });
    expect(await route(alex)).toBe("Listening only · no microphone");
    expect(await heard(alex, "Squad A")).toContain("Sam speaking");
    await sam.context().close();
    await alex.context().close();
  });

  it("keeps each seat's levels, mutes, pan, priority, listening and talk settings on this computer", async () => {
    const riley = await openConsole(quiet, 1);
    const mixer = strip(riley, "Squad B");
    await mixer.getByRole("button", { name: "Right" }).click();
    await mixer.getByLabel("Squad B level").fill("40");
    await strip(riley, "All Players").getByRole("button", { name: "Set priority" }).click();
    await strip(riley, "Shared Radio").getByRole("button", { name: "Listening" }).click();
    await riley.getByRole("button", { name: "Mute mic" }).click();
    await riley.getByText("Talk settings").click();
    await riley.getByLabel("Voice threshold").fill("-30");
    await riley.getByLabel("At the cap").selectOption("stop");
    await riley.getByLabel("Talk cap").selectOption("300");
    await riley.getByRole("button", { name: "Leave" }).click();

    await riley.reload();
    const shown = async () => ({
      pan: await strip(riley, "Squad B").locator('.pan [aria-pressed="true"]').textContent(),
      level: await strip(riley, "Squad B").getByLabel("Squad B level").inputValue(),
      priority: await strip(riley, "All Players").locator(".priority").textContent(),
      radio: await strip(riley, "Shared Radio").locator(".listen").getAttribute("aria-pressed"),
      mute: await riley.getByRole("button", { name: "Unmute mic" }).count(),
      threshold: await riley.getByLabel("Voice threshold").inputValue(),
      cap: await riley.getByLabel("Talk cap").inputValue(),
      atCap: await riley.getByLabel("At the cap").inputValue(),
    });
    await riley.getByLabel("Player", { exact: true }).selectOption("1");
    await riley.getByRole("button", { name: "Mixer" }).click();
    await riley.getByText("Talk settings").click();
    expect(await shown()).toEqual({
      pan: "Right",
      level: "40",
      priority: "Priority on",
      radio: "false",
      mute: 1,
      threshold: "-30",
      cap: "300",
      atCap: "stop",
    });
    // Joined again, the muted seat stays off the air.
    await riley.getByRole("button", { name: "Join with mic" }).click();
    await riley.getByText("Browser · Live").waitFor({ timeout: 20000 });
    expect(await route(riley)).toBe("Mic muted");
    await riley.getByRole("button", { name: "Leave" }).click();

    // Another seat on the same computer has its own.
    await riley.getByLabel("Player", { exact: true }).selectOption("0");
    expect(await riley.getByRole("button", { name: "Mute mic" }).count()).toBe(1);
    expect(await riley.getByLabel("Voice threshold").inputValue()).toBe("-45");
    await riley.context().close();
  });
});
