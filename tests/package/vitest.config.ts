import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The package test installs and purges a system package, so it runs only when asked for
// (scripts/test-package), never with the other projects.
export default defineConfig({
  test: {
    root: fileURLToPath(new URL("../..", import.meta.url)),
    include: ["tests/package/**/*.test.ts"],
    testTimeout: 120000,
    hookTimeout: 600000,
  },
});
