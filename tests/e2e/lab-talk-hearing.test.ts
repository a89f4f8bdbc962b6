import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { spawnRoomServer, type RoomServer } from "../support/node/livekit-server.ts";
import { launchLabBrowser, openConsole, toneWav } from "../support/node/lab-browser.ts";
import { bundle, pageScript } from "../support/node/pages.ts";
import { startLab, type RunningLab } from "../support/node/seat-service-process";
import { speechSamples, steadySamples, typingSamples, wavFile } from "../support/node/sound-files.ts";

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
async function heard(page: Page, channel: string, ms = 3000): Promise<Set<string>> {
  const seen = new Set<string>();
  const end = Date.now() + ms;
  while (Date.now() < end) {
    seen.add((await strip(page, channel).locator(".stripstatus span").textContent()) ?? "");
    await page.waitForTimeout(100);
  }
  return seen;
}

// Every text the footer's route shows over a while, read in the page so no short change is missed.
function routes(page: Page, ms = 3000): Promise<Set<string>> {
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

// The mean power the page plays, left and right, over two seconds.
async function played(page: Page): Promise<{ left: number; right: number }> {
  return page.evaluate(async () => {
    const read = (window as unknown as { __output: () => [number, number] }).__output;
    let left = 0;
    let right = 0;
    for (let k = 0; k < 40; k++) {
      const [l, r] = read();
      left += l / 40;
      right += r / 40;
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
    await expect.poll(async () => (await played(alex)).left, { timeout: 20000 }).toBeGreaterThan(1e-4);
    const centred = await played(alex);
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
      for (let k = 0; k < 30; k++) {
        top = Math.max(top, Number(await meter(page).getAttribute("aria-valuenow")));
        await page.waitForTimeout(100);
      }
      return top;
    };
    const [typed, spoken] = await Promise.all([loudest(alex), loudest(quinn)]);
    expect(typed).toBeLessThanOrEqual(THRESHOLD);
    expect(typed).toBeGreaterThan(-60);
    expect(spoken).toBeGreaterThan(THRESHOLD);

    const [squad, typist] = await Promise.all([heard(jordan, "Squad A", 4000), routes(alex, 4000)]);
    expect([...squad].filter((text) => text.includes("Alex"))).toEqual([]);
    expect(squad).toContain("Quinn speaking");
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
});
