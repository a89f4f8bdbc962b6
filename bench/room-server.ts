// Room server figures: mouth-to-ear latency through the lab, and the server's CPU per
// forwarded stream with eight participants joined; mouth-to-ear through audio contexts with the
// callback period of one render quantum and with the default one. Run: npx tsx bench/room-server.ts
import type { Browser, Page } from "playwright-core";
import { pass } from "../tests/support/node/passes.ts";
import { cpuSeconds } from "../tests/support/node/proc.ts";
import { launchLabBrowser, openRoomPage, startPageHost, toneWav, type PageHost } from "../tests/support/node/lab-browser.ts";
import { spawnRoomServer } from "../tests/support/node/room-server.ts";
import { median } from "../tests/support/node/stats.ts";

type Lab = typeof import("../tests/support/page/room-client.ts");
declare global {
  interface Window {
    Lab: Lab;
  }
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function cpuOver(pid: number, ms: number): Promise<number> {
  const before = cpuSeconds(pid);
  await sleep(ms);
  return (cpuSeconds(pid) - before) / (ms / 1000);
}

// Each onset heard is paired with the last onset captured before it; the first pair is
// dropped, as it may fall before the receiving side was ready.
async function delays(sender: Page, receiver: Page): Promise<number[]> {
  await sleep(12000);
  const local = await sender.evaluate(() => window.Lab.onsets.local);
  const remote = await receiver.evaluate(() => window.Lab.onsets.remote);
  const out: number[] = [];
  for (const heard of remote) {
    const said = local.filter((t) => t <= heard).pop();
    if (said !== undefined && heard - said < 800) out.push(heard - said);
  }
  return out.slice(1);
}

async function throughLab(browser: Browser, host: PageHost, url: string): Promise<number[]> {
  const [sender, receiver] = [await openRoomPage(browser, host), await openRoomPage(browser, host)];
  const room = `latency-${Date.now()}`;
  await sender.evaluate(([u, t]) => window.Lab.join(u, t), [url, await pass("Sam", room)]);
  await receiver.evaluate(([u, t]) => window.Lab.join(u, t), [url, await pass("Alex", room)]);
  await sender.evaluate(() => window.Lab.publish());
  const out = await delays(sender, receiver);
  for (const page of [sender, receiver]) await page.context().close();
  return out;
}

// Sent and heard as the voice session does, through audio contexts made with `hint` (none: the
// platform's default); also the receiver's own output delay, which comes on top at the ear.
async function throughContexts(browser: Browser, host: PageHost, url: string, hint?: number) {
  const init =
    hint === undefined
      ? undefined
      : `{ const Platform = AudioContext;
  window.AudioContext = class extends Platform { constructor(o) { super({ ...o, latencyHint: ${hint} }); } }; }`;
  const [sender, receiver] = [await openRoomPage(browser, host, init), await openRoomPage(browser, host, init)];
  const room = `context-${Date.now()}`;
  await sender.evaluate(([u, t]) => window.Lab.join(u, t), [url, await pass("Sam", room)]);
  await receiver.evaluate(([u, t]) => window.Lab.join(u, t), [url, await pass("Alex", room)]);
  await sender.evaluate(() => window.Lab.publishThroughContext());
  const out = await delays(sender, receiver);
  const latency = await receiver.evaluate(() => window.Lab.contextLatency());
  for (const page of [sender, receiver]) await page.context().close();
  return { delays: out, ...latency };
}

async function direct(browser: Browser, host: PageHost): Promise<number[]> {
  const [sender, receiver] = [await openRoomPage(browser, host), await openRoomPage(browser, host)];
  const offer = await sender.evaluate(() => window.Lab.directOffer());
  const answer = await receiver.evaluate((sdp) => window.Lab.directAnswer(sdp), offer);
  await sender.evaluate((sdp) => window.Lab.directAccept(sdp), answer);
  const out = await delays(sender, receiver);
  for (const page of [sender, receiver]) await page.context().close();
  return out;
}

const describeDelays = (values: number[]) =>
  `median ${median(values).toFixed(0)} ms, min ${Math.min(...values).toFixed(0)} ms, max ${Math.max(...values).toFixed(0)} ms ` +
  `over ${values.length} tone onsets`;

const wav = toneWav(0.4, 0.6, 10);
const browser = await launchLabBrowser(wav);
const host = await startPageHost();
const rooms = await spawnRoomServer();
const url = rooms.url;
try {
  // Alternating rounds, since one round's jitter buffer can settle high or low.
  const lab: number[] = [];
  const peer: number[] = [];
  for (let round = 0; round < 3; round += 1) {
    lab.push(...(await throughLab(browser, host, url)));
    peer.push(...(await direct(browser, host)));
  }
  console.log(`mouth-to-ear through the lab: ${describeDelays(lab)}`);
  console.log(`mouth-to-ear over a direct peer connection: ${describeDelays(peer)}`);
  console.log(`lab / direct (medians): ${(median(lab) / median(peer)).toFixed(2)}`);

  // The audio context's callback period: one render quantum (as the voice session asks) against
  // the platform's default, sender and receiver alike.
  const quantum = { delays: [] as number[], ear: 0 };
  const standard = { delays: [] as number[], ear: 0 };
  for (let round = 0; round < 3; round += 1) {
    for (const [into, hint] of [
      [quantum, 128 / 48000],
      [standard, undefined],
    ] as const) {
      const measured = await throughContexts(browser, host, url, hint);
      into.delays.push(...measured.delays);
      into.ear = measured.base + measured.output;
    }
  }
  for (const [name, figures] of [
    ["callback period of one quantum", quantum],
    ["default callback period", standard],
  ] as const) {
    console.log(
      `through the lab and audio contexts, ${name}: ${describeDelays(figures.delays)}; ` +
        `with the receiver's output delay of ${figures.ear.toFixed(1)} ms, ${(median(figures.delays) + figures.ear).toFixed(0)} ms at the ear`,
    );
  }
  console.log(
    `one quantum / default, at the ear (medians): ${((median(quantum.delays) + quantum.ear) / (median(standard.delays) + standard.ear)).toFixed(2)}`,
  );

  const seats = ["Sam", "Riley", "Alex", "Jordan", "Quinn", "Taylor", "Morgan", "Casey"];
  const pages: Page[] = [];
  for (const seat of seats) {
    const page = await openRoomPage(browser, host);
    await page.evaluate(([u, t]) => window.Lab.join(u, t), [url, await pass(seat, "all")]);
    pages.push(page);
  }
  await sleep(2000);
  const idle = await cpuOver(rooms.pid, 10000);
  for (const page of pages) await page.evaluate(() => window.Lab.publish());
  await sleep(4000);
  const busy = await cpuOver(rooms.pid, 10000);
  const streams = seats.length * (seats.length - 1);
  console.log(`eight joined, none publishing: server CPU ${(idle * 100).toFixed(1)}% of one core`);
  console.log(
    `eight joined, all publishing (${streams} forwarded streams): server CPU ${(busy * 100).toFixed(1)}% of one core, ` +
      `${(((busy - idle) * 100) / streams).toFixed(2)}% per forwarded stream above idle`,
  );
  for (const page of pages) await page.context().close();
} finally {
  await rooms.stop();
  await browser.close();
  await host.close();
}
