import { beforeEach, describe, expect, it, vi } from "vitest";

// A stand-in for the library's Room that records how the adapter drives it.
const made: FakeRoom[] = [];
// What the next room's connect answers.
const connect = vi.fn(async (..._args: unknown[]) => undefined);
class FakeRoom {
  handlers = new Map<string, (...args: unknown[]) => void>();
  remoteParticipants = new Map<string, { identity: string; name?: string }>();
  localParticipant = { setName: vi.fn(async () => undefined), publishTrack: vi.fn(async () => ({})) };
  // The audio context the library opens for the room when connecting.
  audioContext = { state: "running", close: vi.fn(async () => undefined) };
  connect = vi.fn((...args: unknown[]) => connect(...args));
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

const { createRoom } = await import("../../../ui/voice/room");
const { DisconnectReason } = await import("livekit-client");

function handlers() {
  return { members: vi.fn(), trackSubscribed: vi.fn(), trackUnsubscribed: vi.fn(), reconnecting: vi.fn(), disconnected: vi.fn() };
}

beforeEach(() => {
  made.length = 0;
  connect.mockReset();
});

const joined = async () => {
  const room = createRoom();
  await room.connect("wss://voice.example", "pass", false);
  return room;
};

describe("room adapter", () => {
  it("makes the library's room, with fixed stream options, only when connecting", async () => {
    const room = createRoom();
    expect(made).toHaveLength(0);
    await room.connect("wss://voice.example", "pass", false);
    expect(made).toHaveLength(1);
    expect(made[0].options).toEqual({ adaptiveStream: false, dynacast: false, disconnectOnPageLeave: true });
  });

  it("joins nothing when left before connecting got under way", async () => {
    const room = createRoom();
    const joining = room.connect("wss://voice.example", "pass", false);
    await room.disconnect();
    await expect(joining).rejects.toThrow("Disconnected");
    expect(made).toHaveLength(0);
    expect(room.participants()).toEqual([]);
  });

  it("closes the audio context the library opened for the room once joined, and only then", async () => {
    connect.mockRejectedValueOnce(new Error("could not establish signal connection"));
    await expect(createRoom().connect("wss://voice.example", "pass", false)).rejects.toThrow();
    expect(made[0].audioContext.close).not.toHaveBeenCalled();
    await joined();
    expect(made[1].audioContext.close).toHaveBeenCalledTimes(1);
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
  ])("forwards %s %j", async (event, args, handler, forwarded) => {
    const room = createRoom();
    const listening = handlers();
    room.listen(listening);
    await room.connect("wss://voice.example", "pass", false);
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
    connect.mockRejectedValueOnce(new Error(refusal));
    await expect(room.connect("wss://voice.example", "pass.of.seat", false)).rejects.toThrow(new Error(shown));
  });

  it("names, publishes as a microphone with DTX, lists participants by arrival and disconnects", async () => {
    const room = await joined();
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
