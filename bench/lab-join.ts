// Join times against LiveKit's server, from pressing "Join with mic" to the join bar's "Live"
// (three rooms for a squad leader's seat, microphone published), timed inside the page:
//  - the desktop host (the built talvane under Xvfb, driven over its DevTools port), joining
//    with an invitation through a wss front under a test name;
//  - the browser client (Chromium at the seat service's address, a seat chosen);
//  - the yardstick: one livekit-client room in Chromium, connect alone and connect with the
//    microphone published, at the server's address and through the wss front. Ratios are a
//    console / one room with the microphone over the same way in.
// Each run is a fresh page load. Holds the lab's fixed ports: run it in a network namespace of
// its own. Needs the build (TALVANE_BUILD_DIR, default build).
// Run: scripts/in-netns npx tsx bench/lab-join.ts [runs, default 7]
import { LAB_ORIGIN, MEDIA_FLAGS } from "../tests/support/node/chromium.ts";
import { startHost, waitFor, type Host } from "../tests/support/node/host-process.ts";
import { signInvites } from "../tests/support/node/host-standin.ts";
import { launchLabBrowser, startPageHost, toneWav } from "../tests/support/node/lab-browser.ts";
import { LAB_KEY, LAB_SECRET, pass } from "../tests/support/node/passes.ts";
import { describeMs, ratio, startLabAt17880 } from "./support/lab.ts";
import { PRESS_JOIN, PRESS_LEAVE } from "./support/join-press.ts";
import { startTlsFront, TEST_NAME_FLAGS } from "../tests/support/node/tls-front.ts";

const runs = Number(process.argv[2] ?? 7);
// Seat 0 leads Squad A: squad, radio and all.
const SEAT = 0;
const wav = toneWav(0.4, 0.6, 10);

const lab = await startLabAt17880();
const front = await startTlsFront(lab.rooms.port);
// The test name and certificate for the yardstick over the wss front too.
const browser = await launchLabBrowser(wav, [...TEST_NAME_FLAGS, "--disable-features=LocalNetworkAccessChecks"]);
const pageHost = await startPageHost();
let host: Host | undefined;
try {
  // One room, connect alone and with the microphone published, at the server's own address or
  // through the wss front.
  async function oneRoom(url: string, run: number): Promise<[number, number]> {
    const page = await (await browser.newContext()).newPage();
    await page.goto(`${pageHost.origin}/`);
    const token = await pass(`yardstick${run}`, `yardstick${run}`);
    const times = await page.evaluate(
      async ([url, token]) => {
        const Lab = (window as unknown as { Lab: { join(u: string, t: string): Promise<void>; publish(): Promise<void> } }).Lab;
        const start = performance.now();
        await Lab.join(url, token);
        const connected = performance.now() - start;
        await Lab.publish();
        return [connected, performance.now() - start] as [number, number];
      },
      [url, token],
    );
    await page.context().close();
    return times;
  }
  const plain = { connect: [] as number[], withMic: [] as number[] };
  const secure = { connect: [] as number[], withMic: [] as number[] };
  for (let run = 0; run < runs; run += 1) {
    for (const [into, url] of [
      [plain, lab.rooms.url],
      [secure, front.url],
    ] as const) {
      const [connect, withMic] = await oneRoom(url, run);
      into.connect.push(connect);
      into.withMic.push(withMic);
    }
  }

  const browserJoins: number[] = [];
  for (let run = 0; run < runs; run += 1) {
    const page = await (await browser.newContext()).newPage();
    await page.goto(`${LAB_ORIGIN}/`);
    await page.getByLabel("Player", { exact: true }).selectOption(String(SEAT));
    browserJoins.push(await page.evaluate(PRESS_JOIN));
    await page.evaluate(PRESS_LEAVE);
    await page.context().close();
  }

  const flags = [...MEDIA_FLAGS, `--use-file-for-fake-audio-capture=${wav}`, ...TEST_NAME_FLAGS];
  host = await startHost({ env: { QTWEBENGINE_CHROMIUM_FLAGS: flags.map((flag) => `"${flag}"`).join(" ") } });
  const desktopJoins: number[] = [];
  for (let run = 0; run < runs; run += 1) {
    await host.evaluate("location.reload()").catch(() => undefined);
    await waitFor(
      () => host!.evaluate<boolean>('document.readyState === "complete" && !!document.querySelector("textarea[name=invite]")'),
      "the invitation form",
    );
    // A fresh session each run, so no run meets a member left from the one before.
    const code = `TV1~${front.url}~${signInvites(LAB_KEY, LAB_SECRET)[SEAT]}`;
    await host.evaluate(`(() => {
      const field = document.querySelector("textarea[name=invite]");
      field.value = ${JSON.stringify(code)};
      field.form.requestSubmit();
    })()`);
    await waitFor(
      () => host!.evaluate<boolean>('!!document.querySelector(".join input[placeholder=\\"Display name\\"]")'),
      "the join bar",
    );
    await host.evaluate(`(() => {
      const name = document.querySelector('.join input[placeholder="Display name"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(name, "Sam");
      name.dispatchEvent(new Event("input", { bubbles: true }));
    })()`);
    desktopJoins.push(await host.evaluate<number>(PRESS_JOIN));
    await host.evaluate(PRESS_LEAVE);
  }

  console.log(`one livekit-client room, connect: ${describeMs(plain.connect)}`);
  console.log(`one livekit-client room, connect and publish the microphone: ${describeMs(plain.withMic)}`);
  console.log(`the same through the wss front, connect: ${describeMs(secure.connect)}`);
  console.log(`the same through the wss front, with the microphone: ${describeMs(secure.withMic)}`);
  console.log(`browser client, "Join with mic" to "Live" (three rooms): ${describeMs(browserJoins)}`);
  console.log(`desktop host, "Join with mic" to "Live" (three rooms, invitation over wss): ${describeMs(desktopJoins)}`);
  console.log(
    `ratios to one room with the microphone (medians): browser client ${ratio(browserJoins, plain.withMic)}, ` +
      `desktop host ${ratio(desktopJoins, secure.withMic)} (through the wss front as it joins)`,
  );
} finally {
  await host?.stop();
  await browser.close();
  await pageHost.close();
  await front.close();
  await lab.stop();
}
