import { readFileSync } from "node:fs";

// A platform's bridge script as the build writes it (the shared core with the platform's
// transport at the core's marker line), with the host's origin and facts put in as the host does.
export function bridgeScript(platform: "qt" | "webview2", origin: string, facts: object): string {
  const core = readFileSync("src/platform/bridge/core.js", "utf8");
  const transport = readFileSync(`src/platform/${platform}/bridge_transport.js`, "utf8");
  return core
    .replace("// @TRANSPORT@\n", () => transport)
    .replace("@ORIGIN@", () => origin)
    .replace("@FACTS@", () => JSON.stringify(facts));
}
