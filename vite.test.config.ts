import { fileURLToPath } from "node:url";
import { defineConfig, mergeConfig, type Plugin } from "vite";
import base from "./vite.config.ts";

const roomAdapter = fileURLToPath(new URL("./ui/voice/room.ts", import.meta.url));
const roomDouble = fileURLToPath(new URL("./tests/support/room-double.ts", import.meta.url));

// The console as shipped, except that the voice session's rooms are the in-page double,
// so browser tests reach "Live" without a room server.
function roomDoublePlugin(): Plugin {
  return {
    name: "talvane-room-double",
    enforce: "pre",
    async resolveId(source, importer, options) {
      const resolved = await this.resolve(source, importer, { ...options, skipSelf: true });
      return resolved?.id === roomAdapter ? roomDouble : resolved;
    },
  };
}

export default mergeConfig(
  base,
  defineConfig({
    plugins: [roomDoublePlugin()],
    build: { outDir: "../dist-test" },
  }),
);
