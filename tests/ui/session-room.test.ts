import { beforeEach, describe, expect, it, vi } from "vitest";

// A stand-in for the library's Room that records how the adapter drives it.
const made: FakeRoom[] = [];
class FakeRoom {
  handlers = new Map<string, (...args: unknown[]) => void>();
  remoteParticipants = new Map<string, { identity: string; name?: string }>();
  localParticipant = { setName: vi.fn(async () => undefined), publishTrack: vi.fn(async () => ({})) };
  connect = vi.fn(async () => undefined);
  disconnect = vi.fn(async () => undefined);
  constructor(readonly options: unknown) {
    made.push(this);
  }
  on(event: string, handler: (...args: unknown[]) => void) {
    this.handlers.set(event, handler);
    return this;
  }
}

vi.mock("livekit-client", async (original) => ({ ...(await original<typeof import("livekit-client")>()), Room: FakeRoom }));

const { createRoom } = await import("../../ui/voice/room");
const { DisconnectReason } = await import("livekit-client");

function handlers() {
  return { members: vi.fn(), trackSubscribed: vi.fn(), trackUnsubscribed: vi.fn(), reconnecting: vi.fn(), disconnected: vi.fn() };
}

beforeEach(() => {
  made.length = 0;
});

describe("room adapter", () => {
  it("makes the room with fixed stream options and nothing joined", () => {
    createRoom();
    expect(made[0].options).toEqual({ adaptiveStream: false, dynacast: false, disconnectOnPageLeave: true });
    expect(made[0].connect).not.toHaveBeenCalled();
  });

  const track = { kind: "audio" };
  const participant = { identity: "seat1", name: "Riley" };
  it.each<[string, unknown[], keyof ReturnType<typeof handlers>, unknown[]]>([
    ["participantConnected", [participant], "members", []],
    ["participantDisconnected", [participant], "members", []],
    ["participantNameChanged", ["Riley", participant], "members", []],
    ["trackSubscribed", [track, {}, participant], "trackSubscribed", [track, participant]],
    ["trackUnsubscribed", [track, {}, participant], "trackUnsubscribed", [track]],
    ["reconnecting", [], "reconnecting", []],
    ["signalReconnecting", [], "reconnecting", []],
    ["disconnected", [], "disconnected", ["lost"]],
    ["disconnected", [DisconnectReason.CLIENT_INITIATED], "disconnected", ["lost"]],
    ["disconnected", [DisconnectReason.SIGNAL_CLOSE], "disconnected", ["lost"]],
    ["disconnected", [DisconnectReason.DUPLICATE_IDENTITY], "disconnected", ["replaced"]],
    ["disconnected", [DisconnectReason.SERVER_SHUTDOWN], "disconnected", ["shutdown"]],
    ["disconnected", [DisconnectReason.ROOM_DELETED], "disconnected", ["closed"]],
    ["disconnected", [DisconnectReason.ROOM_CLOSED], "disconnected", ["closed"]],
    ["disconnected", [DisconnectReason.PARTICIPANT_REMOVED], "disconnected", ["removed"]],
  ])("forwards %s %j", (event, args, handler, forwarded) => {
    const room = createRoom();
    const listening = handlers();
    room.listen(listening);
    made[0].handlers.get(event)!(...args);
    expect(listening[handler]).toHaveBeenCalledWith(...forwarded);
    expect(made[0].handlers.size).toBe(8);
  });

  it.each([
    [true, { rtcConfig: { iceServers: [] } }],
    [false, undefined],
  ])("connects with the lab flag %s", async (lab, options) => {
    await createRoom().connect("ws://127.0.0.1:17880", "pass", lab);
    expect(made[0].connect).toHaveBeenCalledWith("ws://127.0.0.1:17880", "pass", options);
  });

  it.each([
    [
      "could not establish signal connection: invalid token: pass.of.seat, error: token is expired",
      "could not establish signal connection: invalid token, error: token is expired",
    ],
    [
      "could not establish signal connection: invalid API key: APIother",
      "could not establish signal connection: invalid API key: APIother",
    ],
  ])("rejects a refused connect with the server's reason and without the pass: %s", async (refusal, shown) => {
    const room = createRoom();
    made[0].connect.mockRejectedValueOnce(new Error(refusal));
    await expect(room.connect("wss://voice.example", "pass.of.seat", false)).rejects.toThrow(new Error(shown));
  });

  it("names, publishes as a microphone with DTX, lists participants by arrival and disconnects", async () => {
    const room = createRoom();
    const fake = made[0];
    fake.remoteParticipants.set("seat5", { identity: "seat5", name: "" });
    fake.remoteParticipants.set("seat1", { identity: "seat1", name: "Riley" });
    const mic = {} as MediaStreamTrack;
    await room.setName("Jo");
    await room.publish(mic);
    await room.disconnect();
    expect(fake.localParticipant.setName).toHaveBeenCalledWith("Jo");
    expect(fake.localParticipant.publishTrack).toHaveBeenCalledWith(mic, { source: "microphone", dtx: true });
    expect(room.participants()).toEqual([
      { identity: "seat5", name: "" },
      { identity: "seat1", name: "Riley" },
    ]);
    expect(fake.disconnect).toHaveBeenCalled();
  });
});
