// What a player notices of a console seated at seat 0 (three rooms) against LiveKit's server, in
// the desktop host (the built talvane under Xvfb, joining with an invitation through a wss front)
// and in Debian's Chromium (the browser client at the seat service's address, in a window on an
// Xvfb display of its own), measured the same way one after the other in one run:
//  - first contentful paint of the document, over several loads (a new page each in Chromium,
//    a new host each in the host);
//  - joined and idle on the Mixer view: CPU (share of one core) and wake-ups (context switches
//    per second) summed over every thread of every process of the engine;
//  - the same on the Console view while another member talks in the squad room (the speaking
//    wave shown), with motion allowed and with reduced motion;
//  - press-to-air: holding "Hold to talk to Shared Radio" (Space on the button) to the footer's
//    "TX · " line, which appears on the talk gate's report, timed in the page;
//  - what the engine's audio output gives a context asking for one render quantum and one with
//    the platform's default hint.
// Every row prints both engines, host / Chromium, and the goal it is held against. The join
// time against one room is bench/lab-join.ts's, mouth-to-ear bench/lab-mouth-to-ear.ts's.
// Holds the lab's fixed ports: run it in a network namespace of its own. Needs the build
// (TALVANE_BUILD_DIR, default build).
// Run: scripts/in-netns npx tsx bench/lab-console.ts [presses, default 40]
import type { Browser, Page } from "playwright-core";
import { LAB_ORIGIN, launchChromium, MEDIA_FLAGS } from "../tests/support/node/chromium.ts";
import { startHost, waitFor, type Host } from "../tests/support/node/host-process.ts";
import { signInvites } from "../tests/support/node/host-standin.ts";
import { launchLabBrowser, startPageHost, toneWav } from "../tests/support/node/lab-browser.ts";
import { LAB_KEY, LAB_SECRET, pass } from "../tests/support/node/passes.ts";
import { descendants } from "../tests/support/node/proc.ts";
import { median } from "../tests/support/node/stats.ts";
import { startTlsFront, TEST_NAME_FLAGS } from "../tests/support/node/tls-front.ts";
import { startXvfb } from "../tests/support/node/xvfb.ts";
import { threadsCost, type Cost } from "./support/cpu.ts";
import { PRESS_JOIN } from "./support/join-press.ts";
import { launchOwnBrowser, sleep, startLabAt17880 } from "./support/lab.ts";

const presses = Number(process.argv[2] ?? 40);
const RELOADS = 7;
const SAMPLE_MS = 10000;
const SETTLE_MS = 3000;
// The measured console's microphone is silent; the talker's plays a steady tone.
const silent = toneWav(0, 1, 10);
const tone = toneWav(9.99, 0.01, 1);

interface Engine {
  name: string;
  evaluate<T>(expression: string): Promise<T>;
  pids(): number[];
  reload(): Promise<void>;
  reducedMotion(on: boolean): Promise<void>;
  join(): Promise<void>;
  // The squad room's server address, name and an identity of another squad member there.
  squad: { url: string; room: string; identity: string };
}

interface Figures {
  fcp: number[];
  idle: Cost;
  talking: Cost;
  talkingReduced: Cost;
  air: number[];
  output: { hinted: number; plain: number; rate: number };
}

const click = (text: string) =>
  `[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === ${JSON.stringify(text)}).click()`;

const FCP = `new Promise((resolve) => {
  const read = () => performance.getEntriesByName("first-contentful-paint")[0];
  const wait = () => (read() ? resolve(read().startTime) : setTimeout(wait, 20));
  wait();
})`;

const PRESS_TO_AIR = (count: number) => `(async () => {
  const button = document.querySelector('button[aria-label="Hold to talk to Shared Radio"]');
  const line = document.querySelector("footer .route");
  const until = (test) => new Promise((resolve, reject) => {
    if (test()) return resolve();
    const timer = setTimeout(() => (observer.disconnect(), reject(new Error("the footer stayed at " + line.textContent))), 10000);
    const observer = new MutationObserver(() => test() && (observer.disconnect(), clearTimeout(timer), resolve()));
    observer.observe(line, { subtree: true, childList: true, characterData: true });
  });
  const times = [];
  for (let k = 0; k < ${count}; k++) {
    const aired = until(() => line.textContent.startsWith("TX · "));
    const start = performance.now();
    button.dispatchEvent(new KeyboardEvent("keydown", { key: " ", bubbles: true }));
    await aired;
    times.push(performance.now() - start);
    const off = until(() => !line.textContent.startsWith("TX"));
    button.dispatchEvent(new KeyboardEvent("keyup", { key: " ", bubbles: true }));
    await off;
    await new Promise((r) => setTimeout(r, 150 + Math.random() * 100));
  }
  return times;
})()`;

const OUTPUT = `(async () => {
  const period = async (options) => {
    const ctx = new AudioContext(options);
    await ctx.resume();
    const figures = [ctx.baseLatency * 1000, ctx.sampleRate];
    await ctx.close();
    return figures;
  };
  const [hinted, rate] = await period({ sampleRate: 48000, latencyHint: 128 / 48000 });
  const [plain] = await period({ sampleRate: 48000 });
  return { hinted, plain, rate };
})()`;

async function measure(engine: Engine, talker: Browser, pageHost: { origin: string }): Promise<Figures> {
  const fcp: number[] = [];
  for (let k = 0; k < RELOADS; k++) {
    await engine.reload();
    fcp.push(await engine.evaluate<number>(FCP));
  }
  const output = await engine.evaluate<Figures["output"]>(OUTPUT);
  await engine.join();
  await engine.evaluate(click("Mixer"));
  await sleep(SETTLE_MS);
  const idle = await threadsCost(engine.pids, SAMPLE_MS);
  const air = await engine.evaluate<number[]>(PRESS_TO_AIR(presses));

  await engine.evaluate(click("Console"));
  await engine.evaluate(`[...document.querySelectorAll(".channel")].find((b) => b.textContent.includes("Squad")).click()`);
  const speaker: Page = await (await talker.newContext()).newPage();
  await speaker.goto(`${pageHost.origin}/`);
  const { url, room, identity } = engine.squad;
  await speaker.evaluate(
    async ([url, token]) => {
      const Lab = (window as unknown as { Lab: { join(u: string, t: string): Promise<void>; publish(): Promise<void> } }).Lab;
      await Lab.join(url, token);
      await Lab.publish();
    },
    [url, await pass(identity, room)],
  );
  await waitFor(
    () => engine.evaluate<boolean>('!!document.querySelector(".status .speakers")?.textContent.includes("speaking")'),
    "the talker to be heard",
  );
  await sleep(SETTLE_MS);
  const talking = await threadsCost(engine.pids, SAMPLE_MS);
  await engine.reducedMotion(true);
  await sleep(SETTLE_MS);
  const talkingReduced = await threadsCost(engine.pids, SAMPLE_MS);
  await engine.reducedMotion(false);
  await speaker.context().close();
  return { fcp, idle, talking, talkingReduced, air, output };
}

const lab = await startLabAt17880();
const front = await startTlsFront(lab.rooms.port);
const pageHost = await startPageHost();
const talker = await launchLabBrowser(tone);
const xserver = await startXvfb();
let host: Host | undefined;
let chromium: { browser: Browser; pid: number } | undefined;
try {
  chromium = await launchOwnBrowser(silent, () =>
    launchChromium([...MEDIA_FLAGS, `--use-file-for-fake-audio-capture=${silent}`], {
      headless: false,
      env: { ...process.env, ...xserver.env },
    }),
  );
  const browser = chromium.browser;
  let page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
  const chromiumPid = chromium.pid;
  const inChromium = await measure(
    {
      name: "Chromium",
      evaluate: (expression) => page.evaluate(expression),
      pids: () => [chromiumPid, ...descendants(chromiumPid)],
      // Each load in a page of its own, as a console window is opened.
      async reload() {
        await page.context().close();
        page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
        await page.goto(`${LAB_ORIGIN}/`);
        await page.getByLabel("Player", { exact: true }).waitFor();
      },
      reducedMotion: (on) => page.emulateMedia({ reducedMotion: on ? "reduce" : "no-preference" }),
      async join() {
        await page.getByLabel("Player", { exact: true }).selectOption("0");
        await page.evaluate(PRESS_JOIN);
      },
      squad: { url: lab.rooms.url, room: "a", identity: "Alex" },
    },
    talker,
    pageHost,
  );
  await chromium.browser.close();
  chromium = undefined;

  const flags = [...MEDIA_FLAGS, `--use-file-for-fake-audio-capture=${silent}`, ...TEST_NAME_FLAGS];
  const hostEnv = { QTWEBENGINE_CHROMIUM_FLAGS: flags.map((flag) => `"${flag}"`).join(" ") };
  host = await startHost({ env: hostEnv });
  let running = host;
  const invite = signInvites(LAB_KEY, LAB_SECRET)[0];
  // The squad pass names the session's squad room.
  const squadRoom = JSON.parse(Buffer.from(invite.split("~")[0].split(".")[1], "base64url").toString()).video.room as string;
  const inHost = await measure(
    {
      name: "host",
      evaluate: (expression) => running.evaluate(expression),
      pids: () => [running.process.pid!, ...descendants(running.process.pid!)],
      // Each load in a host started afresh, as a player opens the console.
      async reload() {
        await running.stop();
        host = running = await startHost({ env: hostEnv });
        await waitFor(
          () =>
            running.evaluate<boolean>('document.readyState === "complete" && !!document.querySelector("textarea[name=invite]")'),
          "the invitation form",
        );
      },
      async reducedMotion(on) {
        await running.page.send("Emulation.setEmulatedMedia", {
          features: [{ name: "prefers-reduced-motion", value: on ? "reduce" : "" }],
        });
      },
      async join() {
        const code = `TV1~${front.url}~${invite}`;
        await running.evaluate(`(() => {
          const field = document.querySelector("textarea[name=invite]");
          field.value = ${JSON.stringify(code)};
          field.form.requestSubmit();
        })()`);
        await waitFor(
          () => running.evaluate<boolean>('!!document.querySelector(".join input[placeholder=\\"Display name\\"]")'),
          "the join bar",
        );
        await running.evaluate(`(() => {
          const name = document.querySelector('.join input[placeholder="Display name"]');
          Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(name, "Sam");
          name.dispatchEvent(new Event("input", { bubbles: true }));
        })()`);
        await running.evaluate(PRESS_JOIN);
      },
      squad: { url: lab.rooms.url, room: squadRoom, identity: "seat2" },
    },
    talker,
    pageHost,
  );

  const pct = (share: number) => `${(share * 100).toFixed(1)} %`;
  const ms = (value: number) => `${value.toFixed(1)} ms`;
  const row = (what: string, host: number, chromium: number, shown: (value: number) => string, goal: string) =>
    console.log(
      `${what}: host ${shown(host)}, Chromium ${shown(chromium)}, host / Chromium ${(host / chromium).toFixed(2)} (goal ${goal})`,
    );
  const spread = (values: number[]) => `min ${ms(Math.min(...values))}, max ${ms(Math.max(...values))}`;
  row("idle on the Mixer, CPU of all processes", inHost.idle.cpu, inChromium.idle.cpu, pct, "≤ 5 % of a core");
  row("idle on the Mixer, wake-ups/s", inHost.idle.wakeups, inChromium.idle.wakeups, (v) => v.toFixed(0), "≤ 1,000/s");
  row("a member talking, Console view, CPU", inHost.talking.cpu, inChromium.talking.cpu, pct, "≤ 10 % of a core");
  row("the same with reduced motion, CPU", inHost.talkingReduced.cpu, inChromium.talkingReduced.cpu, pct, "≤ 10 % of a core");
  row("a member talking, wake-ups/s", inHost.talking.wakeups, inChromium.talking.wakeups, (v) => v.toFixed(0), "none set");
  row("press-to-air, median", median(inHost.air), median(inChromium.air), ms, "≤ 3 ms");
  console.log(`  press-to-air over ${presses} presses: host ${spread(inHost.air)}; Chromium ${spread(inChromium.air)}`);
  row("first contentful paint, median", median(inHost.fcp), median(inChromium.fcp), ms, "≤ 250 ms");
  console.log(`  first contentful paint over ${RELOADS} loads: host ${spread(inHost.fcp)}; Chromium ${spread(inChromium.fcp)}`);
  const busiest = (cost: Cost) => cost.busiest.map(([name, cpu]) => `${name} ${pct(cpu)}`).join(", ");
  for (const [name, f] of [
    ["host", inHost],
    ["Chromium", inChromium],
  ] as const) {
    console.log(`busiest threads in the ${name}: idle ${busiest(f.idle)}`);
    console.log(`  talking ${busiest(f.talking)}`);
    console.log(`  talking, reduced motion ${busiest(f.talkingReduced)}`);
  }
  for (const [name, f] of [
    ["host", inHost],
    ["Chromium", inChromium],
  ] as const)
    console.log(
      `audio output in the ${name}: ${f.output.rate} Hz, baseLatency ${ms(f.output.hinted)} asking for one quantum ` +
        `(${ms((128 / 48000) * 1000)}), ${ms(f.output.plain)} with the default hint`,
    );
} finally {
  await chromium?.browser.close();
  await host?.stop();
  await xserver.stop();
  await talker.close();
  await pageHost.close();
  await front.close();
  await lab.stop();
}
