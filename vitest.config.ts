import { defineConfig } from "vitest/config";

// A poll waits for a condition, never measures it: its default deadline is one a small, busy
// machine meets too.
const expect = { poll: { timeout: 30000 } };

// The real-host and lab tests run one file at a time by default: on a small machine the voice
// tests starve beside each other. Where there are cores to spare, scripts/test runs the three
// e2e projects at once, each in a Vitest of its own, and TALVANE_E2E_WORKERS files of the first
// side by side; files that share something stay one after another, in a project of their own:
// those that hold the lab's fixed ports (17880-17883) and those that run programs in the
// Windows build's one wine prefix, where a window reader would see another file's windows.
const labPortFiles = [
  "tests/e2e/lab/voice.test.ts",
  "tests/e2e/lab/rejoin.test.ts",
  "tests/e2e/lab/script.test.ts",
  "tests/e2e/lab/talk-hearing.test.ts",
  "tests/e2e/lab/seat-service/seat-service.test.ts",
];
const wineFiles = [
  "tests/e2e/platform/win32/**/*.test.ts",
  "tests/e2e/platform/webview2/**/*.test.ts",
  "tests/e2e/packaging/windows/**/*.test.ts",
];
const e2e = { setupFiles: ["tests/support/node/page-frames.ts"], testTimeout: 120000, hookTimeout: 120000, expect };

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
          exclude: [...labPortFiles, ...wineFiles],
          // Each file has displays, ports and network namespaces of its own.
          maxWorkers: Number(process.env.TALVANE_E2E_WORKERS) || 1,
          ...e2e,
        },
      },
      { test: { name: "e2e-lab", include: labPortFiles, fileParallelism: false, ...e2e } },
      { test: { name: "e2e-wine", include: wineFiles, fileParallelism: false, ...e2e } },
    ],
  },
});
