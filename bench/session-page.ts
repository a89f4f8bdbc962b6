import { build } from "esbuild";
import { fileURLToPath } from "node:url";
import type { Browser, Page } from "playwright-core";

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));
const double = here("../tests/support/room-double.ts");

let bundled: Promise<string> | undefined;

// The session bundled with its room module swapped for the in-page double.
export function sessionBundle(): Promise<string> {
  bundled ??= build({
    entryPoints: [here("./session-entry.ts")],
    bundle: true,
    write: false,
    format: "iife",
    globalName: "T",
    target: "chrome102",
    logLevel: "silent",
    plugins: [
      {
        name: "room-double",
        setup(b) {
          b.onResolve({ filter: /^\.\/room$/ }, (args) => (args.importer.endsWith("session.ts") ? { path: double } : undefined));
        },
      },
    ],
  }).then((out) => out.outputFiles[0].text);
  return bundled;
}

export const PAGE_ORIGIN = "http://127.0.0.1:17883";

// A secure-context page at the lab's origin, answered by the test without binding a port, so
// the seat service is same-origin and its route can be set per test.
export async function openSessionPage(browser: Browser, before = ""): Promise<Page> {
  const page = await browser.newPage();
  const script = await sessionBundle();
  await page.route(`${PAGE_ORIGIN}/`, (route) =>
    route.fulfill({ status: 200, contentType: "text/html", body: `<!doctype html><script>${before}</script><script>${script}</script>` }),
  );
  await page.goto(`${PAGE_ORIGIN}/`);
  return page;
}
