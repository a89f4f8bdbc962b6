// The lab room server: npx tsx lab/room-server/main.ts [--port 17880] [--host 127.0.0.1]
// [--key K] [--secret S]. The key pair falls back to TALVANE_LAB_KEY / TALVANE_LAB_SECRET;
// prefer those to --secret, which other local users can read in the process list.
import { parseArgs } from "node:util";
import { startRoomServer } from "./server.ts";

// The development key pair a LiveKit server accepts in development mode.
const DEFAULT_KEY = "devkey";
const DEFAULT_SECRET = "secret";

const { values } = parseArgs({
  options: {
    port: { type: "string", default: "17880" },
    host: { type: "string", default: "127.0.0.1" },
    key: { type: "string" },
    secret: { type: "string" },
  },
});

const port = Number(values.port);
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error(`room server: --port must be a port number, got ${JSON.stringify(values.port)}`);
  process.exit(2);
}

// The lab is for this machine only.
if (!/^(127\.\d{1,3}\.\d{1,3}\.\d{1,3}|::1|localhost)$/.test(values.host)) {
  console.error(`room server: --host must be a loopback address, got ${JSON.stringify(values.host)}`);
  process.exit(2);
}

const server = await startRoomServer({
  port,
  host: values.host,
  key: values.key ?? process.env.TALVANE_LAB_KEY ?? DEFAULT_KEY,
  secret: values.secret ?? process.env.TALVANE_LAB_SECRET ?? DEFAULT_SECRET,
}).catch((error: unknown) => {
  console.error(
    `room server: cannot listen on ${values.host}:${port}: ${error instanceof Error ? error.message : String(error)}`,
  );
  process.exit(1);
});

for (const signal of ["SIGINT", "SIGTERM"] as const) {
  process.once(signal, () => {
    void server.close().then(() => process.exit(0));
  });
}
