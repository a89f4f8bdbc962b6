// Mouth-to-ear as the console shows it: tone onset captured at seat 0's console to the
// "Sam speaking" mark on seat 2's console, through the seat service and the room server at
// their lab addresses. Needs the built talvane-lab (TALVANE_BUILD_DIR, default build) and free
// ports 17880 and 17883. Run: npx tsx bench/room-server-console.ts
import { startLab } from "../tests/support/node/seat-service-process.ts";
import { launchLabBrowser, microphoneTap, openConsole, toneWav } from "../tests/support/node/lab-browser.ts";
import { spawnRoomServer } from "../tests/support/node/room-server.ts";
import { median } from "../tests/support/node/stats.ts";

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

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

const rooms = await spawnRoomServer({ args: [] });
const lab = await startLab({ port: 17883 });
const talking = await launchLabBrowser(toneWav(0.4, 0.6, 10));
const quiet = await launchLabBrowser(toneWav(0, 1, 2));
try {
  const sam = await openConsole(talking, 0, await microphoneTap());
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
