// What the lab benchmarks share: LiveKit's server and the seat service at the lab's own
// addresses, consoles each in a browser of their own (so one can be killed), and the server's
// own view of who publishes what.
import type { Browser } from "playwright-core";
import { RoomServiceClient } from "livekit-server-sdk";
import { commandLine, descendants } from "../../tests/support/node/proc.ts";
import { launchLabBrowser } from "../../tests/support/node/lab-browser.ts";
import { spawnRoomServer, type RoomServer } from "../../tests/support/node/livekit-server.ts";
import { LAB_KEY, LAB_SECRET } from "../../tests/support/node/passes.ts";
import { startLab, type RunningLab } from "../../tests/support/node/seat-service-process.ts";
import { median } from "../../tests/support/node/stats.ts";

export const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export const describeMs = (values: number[]) =>
  values.length
    ? `median ${median(values).toFixed(0)} ms, min ${Math.min(...values).toFixed(0)} ms, ` +
      `max ${Math.max(...values).toFixed(0)} ms over ${values.length}`
    : "no samples";

export const ratio = (a: number[], b: number[]) => (median(a) / median(b)).toFixed(2);

export interface Lab {
  rooms: RoomServer;
  seats: RunningLab;
  stop(): Promise<void>;
}

// The server on ws://127.0.0.1:17880 (which the browser client's room address names) with the
// lab's ICE ports, and the seat service on 17883 signing with the same key pair.
export async function startLabAt17880(): Promise<Lab> {
  const rooms = await spawnRoomServer({ port: 17880, rtcTcpPort: 17881, rtcUdpPort: 17882 });
  const seats = await startLab({ port: 17883 });
  return {
    rooms,
    seats,
    async stop() {
      await seats.stop();
      await rooms.stop("SIGKILL");
    },
  };
}

// A browser and the process id of its main process: the Chromium below this process, without a
// --type of helper, that appeared with it. The lab's headless browser unless `launch` is given.
export async function launchOwnBrowser(
  wav: string,
  launch: () => Promise<Browser> = () => launchLabBrowser(wav),
): Promise<{ browser: Browser; pid: number }> {
  const mains = () =>
    descendants(process.pid, (name) => name === "esbuild").filter((pid) => {
      const args = commandLine(pid) ?? [];
      return /chromium$/.test(args[0] ?? "") && !args.some((arg) => arg.startsWith("--type="));
    });
  const before = new Set(mains());
  const browser = await launch();
  const pid = mains().find((p) => !before.has(p));
  if (pid === undefined) throw new Error("the browser's main process was not found");
  return { browser, pid };
}

// Audio tracks the server holds per room, and the streams it forwards (each track to every
// other participant of its room), as its own room service reports them.
export async function serverStreams(rooms: RoomServer): Promise<{ tracks: number; forwarded: number; perRoom: string }> {
  const client = new RoomServiceClient(`http://127.0.0.1:${rooms.port}`, LAB_KEY, LAB_SECRET);
  let tracks = 0;
  let forwarded = 0;
  const perRoom: string[] = [];
  for (const room of await client.listRooms()) {
    const participants = await client.listParticipants(room.name);
    const published = participants.reduce((n, p) => n + p.tracks.filter((t) => !t.muted).length, 0);
    tracks += published;
    forwarded += published * (participants.length - 1);
    perRoom.push(`${room.name} ${participants.length} members ${published} tracks`);
  }
  return { tracks, forwarded, perRoom: perRoom.sort().join("; ") };
}
