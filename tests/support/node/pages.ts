import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build, type Plugin } from "esbuild";
import type { Browser, Page } from "playwright-core";
import { LAB_ORIGIN, openDocument, servePage, type PageHost } from "./chromium";
import type { Scenario } from "../page/views";

// The one way a test page is made: one entry, of the document or of tests/support/page, bundled
// for the desktop host's Chromium 102 with its style sheet, font and images inline. With the room
// double, the voice session's room adapter is the in-page double of tests/support/page.

const repo = (path: string) => fileURLToPath(new URL(`../../../${path}`, import.meta.url));
export const pageScript = (name: string) => repo(`tests/support/page/${name}`);

const roomAdapter = repo("ui/voice/room.ts");
const roomDouble = pageScript("room-double.ts");

const swapRoomAdapter: Plugin = {
  name: "room-double",
  setup(b) {
    b.onResolve({ filter: /(^|\/)room$/ }, (args) =>
      resolve(dirname(args.importer), `${args.path}.ts`) === roomAdapter ? { path: roomDouble } : undefined,
    );
  },
};

// A "?raw" import is the file's text, as Vite reads it.
const rawText: Plugin = {
  name: "raw",
  setup(b) {
    b.onResolve({ filter: /\?raw$/ }, (args) => ({
      path: resolve(args.resolveDir, args.path.slice(0, -"?raw".length)),
      namespace: "raw",
    }));
    b.onLoad({ filter: /.*/, namespace: "raw" }, (args) => ({ contents: readFileSync(args.path, "utf8"), loader: "text" }));
  },
};

export interface Bundle {
  script: string;
  style: string;
}

export interface BundleOptions {
  // The global that holds the entry's exports.
  globalName?: string;
  roomDouble?: boolean;
}

const bundles = new Map<string, Promise<Bundle>>();

// Kept per test process: test files running side by side share no output folder.
export function bundle(entry: string, { globalName, roomDouble = false }: BundleOptions = {}): Promise<Bundle> {
  const key = JSON.stringify([entry, globalName, roomDouble]);
  let made = bundles.get(key);
  if (!made) {
    made = build({
      entryPoints: [entry],
      bundle: true,
      write: false,
      outdir: "/page",
      format: "iife",
      globalName,
      target: "chrome102",
      jsx: "automatic",
      jsxImportSource: "preact",
      loader: { ".jpg": "dataurl", ".woff2": "dataurl" },
      logLevel: "silent",
      plugins: roomDouble ? [rawText, swapRoomAdapter] : [rawText],
    }).then((out) => {
      const text = (ext: string) => out.outputFiles.find((file) => file.path.endsWith(ext))?.text ?? "";
      return { script: text(".js"), style: text(".css") };
    });
    bundles.set(key, made);
  }
  return made;
}

const inline = (script: string) => `<script>${script.replace(/<\/script/g, "<\\/script")}</script>`;

// A bare page running `before` (an init snippet of the test's), then the bundle.
export function scriptPage({ script }: Bundle, before = ""): string {
  return `<!doctype html><meta charset="utf-8">${before && inline(before)}${inline(script)}`;
}

// The document's own page around a bundle of the console or of a console harness.
function documentPage({ script, style }: Bundle, before = ""): string {
  const shell = readFileSync(repo("ui/index.html"), "utf8");
  return shell
    .replace("</head>", `<style>${style}</style></head>`)
    .replace(/<script type="module"[^>]*><\/script>/, `${before && inline(before)}${inline(script)}`);
}

// The console with the room double in place of the room client, at the origin of the test's
// choosing; other requests fall through to routes added later.
export async function openTestDocument(page: Page, origin: string): Promise<void> {
  await openDocument(page, origin, "/", documentPage(await bundle(repo("ui/console/index.tsx"), { roomDouble: true })));
}

// The views over the console's own controller, in a state of the test's choosing.
export async function openViews(page: Page, scenario: Scenario): Promise<void> {
  const html = documentPage(await bundle(pageScript("views.tsx")), `window.scenario=${JSON.stringify(scenario)};`);
  await openDocument(page, "http://harness.test", "/", html);
}

const voiceSession = (roomDouble: boolean) => bundle(pageScript("voice-session.ts"), { globalName: "T", roomDouble });

// The voice session against the room double, in a secure-context page at the lab's origin that
// the test answers without binding a port, so the seat service is same-origin and its route can
// be set per test.
export async function openSessionPage(browser: Browser, before = ""): Promise<Page> {
  const page = await browser.newPage();
  await openDocument(page, LAB_ORIGIN, "/", scriptPage(await voiceSession(true), before));
  return page;
}

// The voice session with the real room client. It may reach a loopback room server only from a
// page that itself came from loopback, so this page is served from an ephemeral port.
export async function serveRealClientPage(before = ""): Promise<PageHost> {
  return servePage(scriptPage(await voiceSession(false), before));
}
