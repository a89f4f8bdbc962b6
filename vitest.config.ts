import { defineConfig } from "vitest/config";

// Unit tests run in Node; browser and e2e tests drive Debian's Chromium or the real host.
export default defineConfig({
  test: {
    projects: [
      { test: { name: "ui", include: ["tests/ui/**/*.test.ts", "tests/ui/**/*.test.tsx"], environment: "node" } },
      {
        test: {
          name: "browser",
          include: ["tests/browser/**/*.test.ts"],
          setupFiles: ["tests/support/node/page-frames.ts"],
          testTimeout: 60000,
          hookTimeout: 60000,
        },
      },
      {
        test: {
          name: "e2e",
          include: ["tests/e2e/**/*.test.ts"],
          setupFiles: ["tests/support/node/page-frames.ts"],
          testTimeout: 120000,
          hookTimeout: 120000,
          fileParallelism: false,
        },
      },
    ],
  },
});
