// Eight browser clients in one lab session against LiveKit's server, each console in a Chromium
// of its own, every seat's fake microphone playing tone bursts (voice activation opens each
// seat's squad route; nothing is held):
//  - the server's CPU (from /proc of the livekit-server process) and resident memory, empty and
//    with the eight joined, and its CPU per stream it forwards (each published track to each
//    other member of its room, as its room service lists them);
//  - a console's crash: its browser's main process killed with SIGKILL, to each other console's
//    All Players member count dropping; the crashed seat rejoins between rounds.
// Holds the lab's fixed ports: run it in a network namespace of its own.
// Run: scripts/in-netns npx tsx bench/lab-eight-consoles.ts [crashes, default 3]
import type { Browser, Page } from "playwright-core";
import { openConsole, toneWav } from "../tests/support/node/lab-browser.ts";
import { seatNames } from "../ui/rules/seats.ts";
import { cpuSeconds, residentBytes } from "../tests/support/node/proc.ts";
import { median } from "../tests/support/node/stats.ts";
import { describeMs, launchOwnBrowser, serverStreams, sleep, startLabAt17880 } from "./support/lab.ts";

const crashes = Number(process.argv[2] ?? 3);
const SEATS = [0, 1, 2, 3, 4, 5, 6, 7];
// The seat that crashes: a squad member, not a leader.
const CRASHED = 7;
const SAMPLE_MS = 10000;
const mib = (bytes: number) => `${(bytes / (1 << 20)).toFixed(1)} MiB`;

async function cpuOver(pid: number, ms: number): Promise<number> {
  const before = cpuSeconds(pid);
  await sleep(ms);
  return (cpuSeconds(pid) - before) / (ms / 1000);
}

interface Seat {
  browser: Browser;
  pid: number;
  page: Page;
}

const wav = toneWav(0.4, 0.6, 10);

// A string, as tsx would give a function's inner functions a helper the page lacks.
const WATCH_MEMBERS = `{
  const seen = [];
  window.__members = seen;
  const note = () => {
    const text = document.querySelector("main h3")?.textContent ?? "";
    if (seen.at(-1)?.[1] !== text) seen.push([performance.timeOrigin + performance.now(), text]);
  };
  note();
  new MutationObserver(note).observe(document, { subtree: true, childList: true, characterData: true });
}`;

// The console on its Console view with All Players selected, noting in window.__members each
// change of the member count heading, with its time.
async function join(seat: number): Promise<Seat> {
  const { browser, pid } = await launchOwnBrowser(wav);
  const page = await openConsole(browser, seat);
  await page.getByRole("button", { name: "Console" }).click();
  await page.locator("button.channel", { hasText: "All Players" }).click();
  await page.getByRole("heading", { name: /^Members \(\d\)$/ }).waitFor();
  await page.evaluate(WATCH_MEMBERS);
  return { browser, pid, page };
}

const members = (page: Page) => page.evaluate(() => (window as unknown as { __members: [number, string][] }).__members);

// The first moment the page showed `text` at or after `since`.
async function shownAt(page: Page, text: string, since: number, deadline: number): Promise<number> {
  for (;;) {
    const found = (await members(page)).find(([at, shown]) => at >= since && shown === text);
    if (found) return found[0];
    if (Date.now() > deadline) throw new Error(`no "${text}" within the deadline`);
    await sleep(100);
  }
}

const lab = await startLabAt17880();
const seats = new Map<number, Seat>();
try {
  await sleep(2000);
  const emptyCpu = await cpuOver(lab.rooms.pid, SAMPLE_MS);
  const emptyRss = residentBytes(lab.rooms.pid);

  for (const seat of SEATS) seats.set(seat, await join(seat));
  for (const { page } of seats.values()) await page.getByRole("heading", { name: "Members (8)" }).waitFor({ timeout: 40000 });
  await sleep(4000);
  const streams = await serverStreams(lab.rooms);
  const busyCpu = await cpuOver(lab.rooms.pid, SAMPLE_MS);
  const busyRss = residentBytes(lab.rooms.pid);

  const leaves: number[] = [];
  const reasons = new Set<string>();
  const closingLine = new RegExp(`participant closing.*?"participant": "${seatNames[CRASHED]}".*?"reason": "(\\w+)"`, "g");
  for (let round = 0; round < crashes; round += 1) {
    const crashed = seats.get(CRASHED)!;
    const killed = Date.now();
    process.kill(crashed.pid, "SIGKILL");
    const deadline = killed + 120000;
    for (const [seat, { page }] of seats) {
      if (seat !== CRASHED) leaves.push((await shownAt(page, "Members (7)", killed, deadline)) - killed);
    }
    // Why the server let the participant go, from its own log line.
    const closing = [...lab.rooms.output().matchAll(closingLine)];
    reasons.add(closing.at(-1)?.[1] ?? "not logged");
    await crashed.browser.close().catch(() => undefined);
    seats.set(CRASHED, await join(CRASHED));
    for (const { page } of seats.values()) await page.getByRole("heading", { name: "Members (8)" }).waitFor({ timeout: 40000 });
  }

  console.log(`server empty: CPU ${(emptyCpu * 100).toFixed(1)}% of one core, resident ${mib(emptyRss)}`);
  console.log(`eight consoles joined (${streams.perRoom})`);
  console.log(
    `  server CPU ${(busyCpu * 100).toFixed(1)}% of one core, resident ${mib(busyRss)}; ${streams.tracks} tracks, ` +
      `${streams.forwarded} forwarded streams: ${((busyCpu * 100) / streams.forwarded).toFixed(2)}% per stream, ` +
      `${(((busyCpu - emptyCpu) * 100) / streams.forwarded).toFixed(2)}% per stream above empty; ` +
      `${mib((busyRss - emptyRss) / SEATS.length)} resident per console above empty`,
  );
  console.log(
    `console crash (browser SIGKILL) to the other consoles' All Players count dropping: ${describeMs(leaves)} ` +
      `(${crashes} crashes, ${SEATS.length - 1} consoles each); median per crash ` +
      Array.from({ length: crashes }, (_, i) => median(leaves.slice(i * 7, i * 7 + 7)).toFixed(0)).join(", ") +
      ` ms; the server's reason: ${[...reasons].join(", ")}`,
  );
} finally {
  for (const { browser } of seats.values()) await browser.close().catch(() => undefined);
  await lab.stop();
}
