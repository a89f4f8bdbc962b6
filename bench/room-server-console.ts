// Mouth-to-ear as the console shows it: tone onset captured at seat 0's console to the
// "Sam speaking" mark on seat 2's console, through the seat service and the room server at
// their lab addresses. Needs the built talvane-lab (TALVANE_BUILD_DIR, default build) and free
// ports 17880 and 17883. Run: npx tsx bench/room-server-console.ts
import type { Browser, Page } from "playwright-core";
import { startLab } from "../tests/support/lab.ts";
import { launchLabBrowser, spawnRoomServer, toneWav } from "../tests/support/room-server-lab.ts";

const LAB = "http://127.0.0.1:17883/";
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Taps the console's own microphone stream, as captured, for tone onsets.
function tapMicrophone(): void {
  const onsets: number[] = [];
  (window as unknown as { __onsets: number[] }).__onsets = onsets;
  const original = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
  navigator.mediaDevices.getUserMedia = async (constraints) => {
    const stream = await original(constraints);
    const ctx = new AudioContext();
    const probe = ctx.createScriptProcessor(256, 1, 1);
    let loud = false;
    let quietSince = 0;
    probe.onaudioprocess = (event) => {
      const data = event.inputBuffer.getChannelData(0);
      let peak = 0;
      for (let i = 0; i < data.length; i += 1) peak = Math.max(peak, Math.abs(data[i]));
      const now = Date.now();
      if (peak > 0.012) {
        if (!loud && now - quietSince > 150) onsets.push(now);
        loud = true;
      } else {
        if (loud) quietSince = now;
        loud = false;
      }
    };
    ctx.createMediaStreamSource(stream).connect(probe).connect(ctx.destination);
    return stream;
  };
}

// Notes the moments the Squad A strip starts showing Sam speaking.
function watchMark(): void {
  const marks: number[] = [];
  (window as unknown as { __marks: number[] }).__marks = marks;
  let shown = false;
  new MutationObserver(() => {
    const text = document.querySelector('section.strip[aria-label="Squad A"] .stripstatus span')?.textContent ?? "";
    const now = text.includes("Sam speaking");
    if (now && !shown) marks.push(Date.now());
    shown = now;
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

async function openConsole(browser: Browser, seat: number, script: () => void): Promise<Page> {
  const page = await (await browser.newContext()).newPage();
  await page.addInitScript(script);
  await page.goto(LAB);
  await page.getByLabel("Player", { exact: true }).selectOption(String(seat));
  await page.getByRole("button", { name: "Join with mic" }).click();
  await page.getByText("Browser · Live").waitFor({ timeout: 20000 });
  await page.getByRole("button", { name: "Mixer" }).click();
  return page;
}

const rooms = await spawnRoomServer({ args: [] });
const lab = await startLab({ port: 17883 });
const talking = await launchLabBrowser(toneWav(0.4, 0.6, 10));
const quiet = await launchLabBrowser(toneWav(0, 1, 2));
try {
  const sam = await openConsole(talking, 0, tapMicrophone);
  const alex = await openConsole(quiet, 2, watchMark);
  await sleep(20000);
  const onsets = await sam.evaluate(() => (window as unknown as { __onsets: number[] }).__onsets);
  const marks = await alex.evaluate(() => (window as unknown as { __marks: number[] }).__marks);
  const delays = marks
    .map((mark) => mark - (onsets.filter((t) => t <= mark).pop() ?? -Infinity))
    .filter((delay) => delay < 800)
    .slice(1);
  console.log(
    `tone onset at seat 0 to the speaker mark at seat 2: median ${median(delays).toFixed(0)} ms, ` +
      `min ${Math.min(...delays).toFixed(0)} ms, max ${Math.max(...delays).toFixed(0)} ms over ${delays.length} onsets`,
  );
} finally {
  await talking.close();
  await quiet.close();
  await lab.stop();
  await rooms.stop();
}
