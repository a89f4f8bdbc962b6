import { defineConfig } from "vitest/config";

// A poll waits for a condition, never measures it: its default deadline is one a small, busy
// machine meets too.
const expect = { poll: { timeout: 30000 } };

// Unit tests run in Node; browser and e2e tests drive Debian's Chromium or the real host.
export default defineConfig({
  test: {
    projects: [
      {
        test: {
          name: "ui",
          include: ["tests/ui/**/*.test.ts", "tests/ui/**/*.test.tsx"],
          environment: "node",
          expect,
          // Some cases run minutes of audio through the gate quantum by quantum: seconds of CPU
          // on a small, busy machine.
          testTimeout: 60000,
        },
      },
      {
        test: {
          name: "browser",
          include: ["tests/browser/**/*.test.ts"],
          setupFiles: ["tests/support/node/page-frames.ts"],
          testTimeout: 60000,
          expect,
          hookTimeout: 60000,
        },
      },
      {
        test: {
          name: "e2e",
          include: ["tests/e2e/**/*.test.ts"],
          setupFiles: ["tests/support/node/page-frames.ts"],
          testTimeout: 120000,
          expect,
          hookTimeout: 120000,
          fileParallelism: false,
        },
      },
    ],
  },
});
