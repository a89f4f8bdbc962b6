import { readFileSync } from "node:fs";

// A platform's bridge script as the build writes it (the shared core with the platform's
// transport at the core's marker line), filled in as the host does: its origin, its facts and the
// bounds of a call that it holds (1 MiB of argument text; refusals quote 32 bytes of a name).
export function bridgeScript(platform: "qt" | "webview2", origin: string, facts: object): string {
  const core = readFileSync("src/platform/bridge/core.js", "utf8");
  const transport = readFileSync(`src/platform/${platform}/bridge_transport.js`, "utf8");
  const values: Record<string, string> = {
    "@ORIGIN@": origin,
    "@FACTS@": JSON.stringify(facts),
    "@LONGEST_ARGUMENTS@": "1048576",
    "@SHOWN_PREFIX@": "32",
  };
  return core
    .replace("// @TRANSPORT@\n", () => transport)
    .replace(/@[A-Z_]+@/g, (placeholder) => values[placeholder] ?? placeholder);
}
