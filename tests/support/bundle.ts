import { build } from "esbuild";

// Bundles one TypeScript entry of the document into a script for a test page, so module
// tests in Chromium do not depend on the whole built console.
export async function bundle(entry: string, globalName = "T"): Promise<string> {
  const out = await build({
    entryPoints: [entry],
    bundle: true,
    write: false,
    format: "iife",
    globalName,
    target: "chrome102",
    jsx: "automatic",
    jsxImportSource: "preact",
    logLevel: "silent",
  });
  return out.outputFiles[0].text;
}
