// Talk keys through the desktop portal in the real host under Xvfb, in a session declared
// Wayland: time from the desktop's activation (the test backend behind Debian's real
// xdg-desktop-portal frontend, on a private session bus) to the `talk-key` handler running in
// the document. bench/talk_keys.ts measures the same for an X key press.
// Run: TALVANE_BUILD_DIR=<build> npx tsx bench/portal_keys.ts [presses]
import { nextPress, notePresses } from "../tests/support/node/host-events";
import { startHost } from "../tests/support/node/host-process";
import { startPortalDesktop } from "../tests/support/node/portal";
import { median, percentile } from "../tests/support/node/stats";

const presses = Number(process.argv[2] ?? 40);

const now = () => performance.timeOrigin + performance.now();
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function main(): Promise<void> {
  const desktop = await startPortalDesktop();
  const host = await startHost({ env: { ...desktop.env, XDG_SESSION_TYPE: "wayland", QT_QPA_PLATFORM: "xcb" } });
  try {
    await host.evaluate(`window.__TALVANE__.invoke("bindings", { keys: ["Ctrl+Shift+R", "Ctrl+Shift+B"], mouse: false })`);
    await desktop.until("bind");
    await notePresses(host);
    const latencies: number[] = [];
    for (let i = 0; i < presses; i++) {
      const sent = now();
      desktop.send("activate talk-radio");
      latencies.push((await nextPress(host)) - sent);
      await desktop.command("deactivate talk-radio");
      await sleep(50);
    }
    console.log(
      `portal activation to talk-key handler in the document, ${presses} presses: ` +
        `median ${median(latencies).toFixed(2)} ms, 90th percentile ${percentile(latencies, 0.9).toFixed(2)} ms, ` +
        `max ${Math.max(...latencies).toFixed(2)} ms`,
    );
  } finally {
    await host.stop();
    await desktop.stop();
  }
}

await main();
