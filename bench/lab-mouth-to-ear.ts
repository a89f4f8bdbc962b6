// Mouth-to-ear through LiveKit's server, by tone onsets: captured at the sender (its fake
// microphone plays a 0.4 s burst every 2 s; every sender's capture is tapped the same way, on
// an audio context of its own made as the stream arrives) to heard at the receiver. The long
// gap keeps a receiver's comfort noise, which can rise above the onset threshold some 0.7 s
// after a burst, from passing for the next burst's onset.
//  - console to console: seat 0's browser client to seat 2's, both at the lab's addresses, heard
//    where the console hands its mix to the audio output, and as the "Sam speaking" mark on
//    seat 2's Squad A strip;
//  - one livekit-client room page to another through the server;
//  - the yardstick: the same two pages over a direct peer connection, no server between.
// Rounds alternate, since one round's jitter buffer can settle high or low. Holds the lab's
// fixed ports: run it in a network namespace of its own.
// Run: scripts/in-netns npx tsx bench/lab-mouth-to-ear.ts [rounds, default 3]
import type { Browser, Page } from "playwright-core";
import { bundle } from "../tests/support/node/pages.ts";
import {
  launchLabBrowser,
  microphoneTap,
  openConsole,
  openRoomPage,
  startPageHost,
  toneWav,
  type PageHost,
} from "../tests/support/node/lab-browser.ts";
import { pass } from "../tests/support/node/passes.ts";
import { describeMs, ratio, sleep, startLabAt17880 } from "./support/lab.ts";

const rounds = Number(process.argv[2] ?? 3);
const LISTEN_MS = 20000;

type RoomPage = {
  join(url: string, token: string): Promise<void>;
  publish(): Promise<void>;
  directOffer(): Promise<string>;
  directAnswer(sdp: string): Promise<string>;
  directAccept(sdp: string): Promise<void>;
  onsets: { remote: number[] };
};
const lab = (page: Page) => page.evaluateHandle(() => (window as unknown as { Lab: RoomPage }).Lab);

// Each onset heard is paired with the last onset captured before it; the first pair is
// dropped, as it may fall before the receiving side was ready.
function delays(said: number[], heard: number[]): number[] {
  const out: number[] = [];
  for (const at of heard) {
    const from = said.filter((t) => t <= at).pop();
    if (from !== undefined && at - from < 1500) out.push(at - from);
  }
  return out.slice(1);
}

const listenerProbe = (await bundle(new URL("./support/listener-probe.ts", import.meta.url).pathname)).script;
const tap = await microphoneTap();
const captured = (page: Page) => page.evaluate(() => (window as unknown as { __onsets: number[] }).__onsets);

async function consoles(talking: Browser, quiet: Browser): Promise<{ ear: number[]; mark: number[] }> {
  const sam = await openConsole(talking, 0, tap);
  const alex = await openConsole(quiet, 2, listenerProbe);
  await sleep(LISTEN_MS);
  const said = await captured(sam);
  const { ear, mark } = await alex.evaluate(() => {
    const w = window as unknown as { __earOnsets: number[]; __marks: number[] };
    return { ear: w.__earOnsets, mark: w.__marks };
  });
  for (const page of [sam, alex]) await page.context().close();
  return { ear: delays(said, ear), mark: delays(said, mark) };
}

async function roomPages(browser: Browser, host: PageHost, url: string): Promise<number[]> {
  const [sender, receiver] = [await openRoomPage(browser, host, tap), await openRoomPage(browser, host)];
  const room = `latency-${Date.now()}`;
  await (await lab(sender)).evaluate((l, [u, t]) => l.join(u, t), [url, await pass("Sam", room)] as const);
  await (await lab(receiver)).evaluate((l, [u, t]) => l.join(u, t), [url, await pass("Alex", room)] as const);
  await (await lab(sender)).evaluate((l) => l.publish());
  await sleep(LISTEN_MS);
  const out = delays(await captured(sender), await (await lab(receiver)).evaluate((l) => l.onsets.remote));
  for (const page of [sender, receiver]) await page.context().close();
  return out;
}

async function direct(browser: Browser, host: PageHost): Promise<number[]> {
  const [sender, receiver] = [await openRoomPage(browser, host, tap), await openRoomPage(browser, host)];
  const offer = await (await lab(sender)).evaluate((l) => l.directOffer());
  const answer = await (await lab(receiver)).evaluate((l, sdp) => l.directAnswer(sdp), offer);
  await (await lab(sender)).evaluate((l, sdp) => l.directAccept(sdp), answer);
  await sleep(LISTEN_MS);
  const out = delays(await captured(sender), await (await lab(receiver)).evaluate((l) => l.onsets.remote));
  for (const page of [sender, receiver]) await page.context().close();
  return out;
}

const running = await startLabAt17880();
const talking = await launchLabBrowser(toneWav(0.4, 1.6, 5));
const quiet = await launchLabBrowser(toneWav(0, 1, 2));
const host = await startPageHost();
try {
  const ear: number[] = [];
  const mark: number[] = [];
  const pages: number[] = [];
  const peer: number[] = [];
  for (let round = 0; round < rounds; round += 1) {
    const heard = await consoles(talking, quiet);
    ear.push(...heard.ear);
    mark.push(...heard.mark);
    pages.push(...(await roomPages(talking, host, running.rooms.url)));
    peer.push(...(await direct(talking, host)));
  }
  console.log(`console to console through the server, at the audio output: ${describeMs(ear)} tone onsets`);
  console.log(`console to console through the server, to the speaker mark: ${describeMs(mark)} tone onsets`);
  console.log(`livekit-client page to page through the server: ${describeMs(pages)} tone onsets`);
  console.log(`direct peer connection, page to page: ${describeMs(peer)} tone onsets`);
  console.log(
    `over the direct peer connection (medians): console at the output ${ratio(ear, peer)}, ` +
      `console speaker mark ${ratio(mark, peer)}, pages through the server ${ratio(pages, peer)}`,
  );
} finally {
  await talking.close();
  await quiet.close();
  await host.close();
  await running.stop();
}
