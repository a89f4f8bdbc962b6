import { defineConfig } from "vite";
import { viteSingleFile } from "vite-plugin-singlefile";

// One self-contained document: the host embeds it and the lab serves it unchanged.
export default defineConfig({
  root: "ui",
  base: "./",
  plugins: [viteSingleFile({ removeViteModuleLoader: true })],
  build: {
    // The build passes its own folder; run by hand, the document lands in the usual one.
    outDir: "../build/ui",
    emptyOutDir: true,
    // Qt 6.4 WebEngine ships Chromium 102.
    target: "chrome102",
    assetsInlineLimit: () => true,
    cssCodeSplit: false,
    reportCompressedSize: false,
  },
});
