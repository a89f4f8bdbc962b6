import { build } from "esbuild";
import type { Page } from "playwright-core";
import { openDocument } from "./chromium";
import type { Scenario } from "./views-harness";

// The harness with its style sheet, font and portraits inline, as one page.
let html: Promise<string> | undefined;

function harnessHtml(): Promise<string> {
  html ??= build({
    entryPoints: [new URL("./views-harness.tsx", import.meta.url).pathname],
    bundle: true,
    write: false,
    outdir: "/harness",
    format: "iife",
    target: "chrome102",
    jsx: "automatic",
    jsxImportSource: "preact",
    loader: { ".jpg": "dataurl", ".woff2": "dataurl" },
    logLevel: "silent",
  }).then((out) => {
    const text = (ext: string) => out.outputFiles.find((file) => file.path.endsWith(ext))?.text ?? "";
    return `<!doctype html><html lang="en"><head><meta charset="UTF-8"><meta name="viewport" content="width=device-width, initial-scale=1"><title>Talvane · Friday Night</title><style>${text(".css")}</style></head><body><div id="root"></div><script>${text(".js").replace(/<\/script/g, "<\\/script")}</script></body></html>`;
  });
  return html;
}

export async function openHarness(page: Page, scenario: Scenario): Promise<void> {
  const body = (await harnessHtml()).replace("<script>", `<script>window.scenario=${JSON.stringify(scenario)};</script><script>`);
  await openDocument(page, "http://harness.test", "/", body);
}
