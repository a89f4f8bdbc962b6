// The V8 heap of a room server started with `--expose-gc --inspect=127.0.0.1:0`, read through
// its inspector after a full collection.
import WebSocket from "ws";
import type { RoomServer } from "./room-server.ts";

export const HEAP_NODE_OPTIONS = ["--expose-gc", "--inspect=127.0.0.1:0"];

export async function heapAfterGc(server: RoomServer): Promise<number> {
  const address = /Debugger listening on (ws:\/\/\S+)/.exec(server.output())?.[1];
  if (!address) throw new Error(`the room server has no inspector: ${server.output()}`);
  const ws = new WebSocket(address);
  await new Promise((resolve, reject) => ws.once("open", resolve).once("error", reject));
  const expression = "gc(); gc(); process.memoryUsage().heapUsed";
  const answer = new Promise<number>((resolve) =>
    ws.on("message", (data: Buffer) => {
      const message = JSON.parse(data.toString()) as { id?: number; result?: { result: { value: number } } };
      if (message.id === 1) resolve(message.result!.result.value);
    }),
  );
  ws.send(JSON.stringify({ id: 1, method: "Runtime.evaluate", params: { expression, returnByValue: true } }));
  const heap = await answer;
  ws.close();
  return heap;
}
