// Mouth-to-ear through LiveKit's server, by tone onsets: captured at the sender (its fake
// microphone plays a 0.4 s burst every 2 s; every sender's capture is tapped the same way, on
// an audio context of its own made as the stream arrives) to heard at the receiver. The long
// gap keeps a receiver's comfort noise, which can rise above the onset threshold some 0.7 s
// after a burst, from passing for the next burst's onset.
//  - console to console: seat 0's browser client to seat 2's, both at the lab's addresses, heard
//    where the console hands its mix to the audio output, and as the "Sam speaking" mark on
//    seat 2's Squad A strip;
//  - the same in the desktop host: seat 0's host to seat 2's (the built talvane, each under
//    Xvfb, joined with invitations of one session through a wss front to the same server),
//    tapped by the same scripts, run in the page over DevTools before the join; and, heard at
//    the same time, seat 0's host to seat 3's console in Chromium joined the same way, which
//    parts the host's send side from its receive side; and, when `pulseaudio` is installed, host
//    to host again with a PulseAudio server (a null sink), as the engine runs and with an output
//    buffer of one render quantum;
//  - one livekit-client room page to another through the server;
//  - the yardstick: the same two pages over a direct peer connection, no server between.
// Rounds alternate, since one round's jitter buffer can settle high or low. Holds the lab's
// fixed ports: run it in a network namespace of its own. Needs the build (TALVANE_BUILD_DIR,
// default build).
// Run: scripts/in-netns npx tsx bench/lab-mouth-to-ear.ts [rounds, default 3]
import type { Browser, Page } from "playwright-core";
import { MEDIA_FLAGS } from "../tests/support/node/chromium.ts";
import { startHost, type Host } from "../tests/support/node/host-process.ts";
import { reviewInvitation, typeDisplayName } from "../tests/support/node/host-lobby.ts";
import { signInvites } from "../tests/support/node/host-standin.ts";
import { openInvitedConsole } from "../tests/support/node/invited-console.ts";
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
import { LAB_KEY, LAB_SECRET, pass } from "../tests/support/node/passes.ts";
import { startTlsFront, TEST_NAME_FLAGS, type TlsFront } from "../tests/support/node/tls-front.ts";
import { startXvfb, type XServer } from "../tests/support/node/xvfb.ts";
import { PRESS_JOIN } from "./support/join-press.ts";
import { ONE_QUANTUM, startPulse } from "./support/pulse.ts";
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

// The hosts' audio: no sound server (the engine's fake output), or a PulseAudio server, with
// or without further switches.
interface Sound {
  env: NodeJS.ProcessEnv;
  flags: string[];
}
const NO_SERVER: Sound = { env: {}, flags: [] };

// A host joined with the seat's invitation under the name, its microphone playing `wav`, with
// `init` run in its page first; on the Mixer, as the Chromium consoles.
async function hostConsole(xserver: XServer, sound: Sound, wav: string, code: string, name: string, init: string): Promise<Host> {
  const flags = [...MEDIA_FLAGS, `--use-file-for-fake-audio-capture=${wav}`, ...TEST_NAME_FLAGS, ...sound.flags];
  const host = await startHost({
    xserver,
    env: { ...sound.env, QTWEBENGINE_CHROMIUM_FLAGS: flags.map((flag) => `"${flag}"`).join(" ") },
  });
  try {
    await host.evaluate(init);
    await reviewInvitation(host, code);
    await typeDisplayName(host, name);
    await host.evaluate(PRESS_JOIN);
    await host.evaluate(`[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Mixer").click()`);
    return host;
  } catch (error) {
    await host.stop();
    throw error;
  }
}

type Heard = { ear: number[]; mark: number[] };
const EARS = "({ ear: window.__earOnsets, mark: window.__marks })";

// A desktop-mode console in Chromium (the host's stand-in bridge) joined with the invitation,
// with the listener's probe.
async function invitedListener(browser: Browser, code: string, name: string): Promise<Page> {
  const page = await openInvitedConsole(browser, code, name, listenerProbe);
  await page.getByRole("button", { name: "Mixer" }).click();
  return page;
}

// Seat 0's host talking; seat 2's host and seat 3's Chromium console, both on the squad, listening
// at once: the host to the host, and the host's send side alone against Chromium's receive side.
async function hosts(
  xserver: XServer,
  front: TlsFront,
  browser: Browser,
  sound: Sound,
): Promise<{ toHost: Heard; toChromium: Heard }> {
  const entries = signInvites(LAB_KEY, LAB_SECRET);
  const code = (seat: number) => `TV1~${front.url}~${entries[seat]}`;
  const sam = await hostConsole(xserver, sound, talkingWav, code(0), "Sam", tap);
  try {
    const alex = await hostConsole(xserver, sound, quietWav, code(2), "Alex", listenerProbe);
    try {
      const jordan = await invitedListener(browser, code(3), "Jordan");
      try {
        await sleep(LISTEN_MS);
        const said = await sam.evaluate<number[]>("window.__onsets");
        const inHost = await alex.evaluate<Heard>(EARS);
        const inChromium = await jordan.evaluate<Heard>(EARS);
        const paired = (heard: Heard) => ({ ear: delays(said, heard.ear), mark: delays(said, heard.mark) });
        return { toHost: paired(inHost), toChromium: paired(inChromium) };
      } finally {
        await jordan.context().close();
      }
    } finally {
      await alex.stop();
    }
  } finally {
    await sam.stop();
  }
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

const talkingWav = toneWav(0.4, 1.6, 5);
const quietWav = toneWav(0, 1, 2);
const running = await startLabAt17880();
const front = await startTlsFront(running.rooms.port);
const xserver = await startXvfb();
const talking = await launchLabBrowser(talkingWav);
const quiet = await launchLabBrowser(quietWav);
const invited = await launchLabBrowser(quietWav, [...TEST_NAME_FLAGS, "--disable-features=LocalNetworkAccessChecks"]);
const host = await startPageHost();
const pulse = await startPulse();
try {
  const ear: number[] = [];
  const mark: number[] = [];
  const hostEar: number[] = [];
  const hostMark: number[] = [];
  const mixedEar: number[] = [];
  const pulseEar: number[] = [];
  const quantumEar: number[] = [];
  const mixedMark: number[] = [];
  const pages: number[] = [];
  const peer: number[] = [];
  for (let round = 0; round < rounds; round += 1) {
    const heard = await consoles(talking, quiet);
    ear.push(...heard.ear);
    mark.push(...heard.mark);
    const fromHost = await hosts(xserver, front, invited, NO_SERVER);
    hostEar.push(...fromHost.toHost.ear);
    hostMark.push(...fromHost.toHost.mark);
    mixedEar.push(...fromHost.toChromium.ear);
    mixedMark.push(...fromHost.toChromium.mark);
    if (pulse) {
      pulseEar.push(...(await hosts(xserver, front, invited, { env: pulse.env, flags: [] })).toHost.ear);
      quantumEar.push(...(await hosts(xserver, front, invited, { env: pulse.env, flags: [ONE_QUANTUM] })).toHost.ear);
    }
    pages.push(...(await roomPages(talking, host, running.rooms.url)));
    peer.push(...(await direct(talking, host)));
  }
  const row = (what: string, inHost: number[], inChromium: number[]) =>
    console.log(
      `${what}: host ${describeMs(inHost)}; Chromium ${describeMs(inChromium)}; ` +
        `over the direct connection host ${ratio(inHost, peer)}, Chromium ${ratio(inChromium, peer)} (goal ≤ 1.15)`,
    );
  row("console to console through the server, at the audio output", hostEar, ear);
  row("console to console through the server, to the speaker mark", hostMark, mark);
  console.log(
    `the host's console to a Chromium console through the server: at the audio output ${describeMs(mixedEar)}, ` +
      `over the direct connection ${ratio(mixedEar, peer)}; to the speaker mark ${describeMs(mixedMark)}`,
  );
  if (pulse) {
    console.log(
      `host to host with a PulseAudio server, at the audio output: ${describeMs(pulseEar)}, ` +
        `over the direct connection ${ratio(pulseEar, peer)}`,
    );
    console.log(`the same with ${ONE_QUANTUM}: ${describeMs(quantumEar)}, over the direct connection ${ratio(quantumEar, peer)}`);
  } else console.log("pulseaudio is not installed: the hosts with a sound server were not measured");
  console.log(
    `livekit-client page to page through the server (Chromium): ${describeMs(pages)}; ` +
      `over the direct connection ${ratio(pages, peer)}`,
  );
  console.log(`direct peer connection, page to page (Chromium), the yardstick: ${describeMs(peer)}`);
} finally {
  await talking.close();
  await quiet.close();
  await invited.close();
  await pulse?.stop();
  await host.close();
  await xserver.stop();
  await front.close();
  await running.stop();
}
