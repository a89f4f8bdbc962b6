import { build } from "esbuild";
import { fileURLToPath } from "node:url";
import type { Browser, Page } from "playwright-core";
import { LAB_ORIGIN, openDocument, servePage, type PageHost } from "./chromium";

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));
const double = here("./room-double.ts");

const bundles = new Map<boolean, Promise<string>>();

// The session bundled with its room module swapped for the in-page double, or with the real
// room client when `withDouble` is false.
function sessionBundle(withDouble = true): Promise<string> {
  let made = bundles.get(withDouble);
  if (!made) {
    made = build({
      entryPoints: [here("./session-entry.ts")],
      bundle: true,
      write: false,
      format: "iife",
      globalName: "T",
      target: "chrome102",
      logLevel: "silent",
      plugins: withDouble
        ? [
            {
              name: "room-double",
              setup(b) {
                b.onResolve({ filter: /^\.\/room$/ }, (args) => (args.importer.endsWith("session.ts") ? { path: double } : undefined));
              },
            },
          ]
        : [],
    }).then((out) => out.outputFiles[0].text);
    bundles.set(withDouble, made);
  }
  return made;
}

const html = (before: string, script: string) => `<!doctype html><meta charset="utf-8"><script>${before}</script><script>${script}</script>`;

// A secure-context page at the lab's origin, answered by the test without binding a port, so
// the seat service is same-origin and its route can be set per test.
export async function openSessionPage(browser: Browser, before = ""): Promise<Page> {
  const page = await browser.newPage();
  await openDocument(page, LAB_ORIGIN, "/", html(before, await sessionBundle()));
  return page;
}

// The real room client may reach a loopback room server only from a page that itself came from
// loopback, so this page is served from an ephemeral port.
export async function serveRealClientPage(before = ""): Promise<PageHost> {
  return servePage(html(before, await sessionBundle(false)));
}
