// A failure thrown from a page carries the page's stack, whose frames name web addresses such as
// http://127.0.0.1:PORT/; the test runner would read such a frame as the file "/" and report
// "EISDIR" in place of the failure. The frames are kept as text, no longer as files to read.
import { beforeEach, onTestFailed } from "vitest";

const frame = /\((https?:\/\/[^)]*)\)|at (https?:\/\/\S+)/g;

beforeEach(() => {
  onTestFailed(({ task }) => {
    for (const error of task.result?.errors ?? []) {
      if (typeof error.stack === "string")
        error.stack = error.stack.replace(frame, (_, inner, bare) => (inner ? `[${inner}]` : `at [${bare}]`));
    }
  });
});
