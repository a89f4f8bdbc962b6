import { describe, expect, it } from "vitest";
import { Uplink } from "../../lab/room-server/media.ts";
import { parse } from "../../lab/room-server/sdp.ts";

// The publisher offer as libwebrtc writes it after a single-connection attempt: receive-only
// leftovers first in the bundle, video the lab does not serve, then the data section; later
// offers add a section per published track.
const transport = [
  "c=IN IP4 0.0.0.0",
  "a=ice-ufrag:abcd",
  "a=ice-pwd:abcdefghijklmnopqrstuvwx",
  `a=fingerprint:sha-256 ${Array(32).fill("AB").join(":")}`,
  "a=setup:actpass",
];
const audio = (mid: string, direction: string, track?: string) => [
  "m=audio 9 UDP/TLS/RTP/SAVPF 111 0",
  ...transport,
  `a=mid:${mid}`,
  ...(track ? [`a=msid:stream ${track}`] : []),
  `a=${direction}`,
  "a=rtcp-mux",
  "a=rtpmap:111 opus/48000/2",
  "a=rtpmap:0 PCMU/8000",
];
const video = (mid: string) => [
  "m=video 9 UDP/TLS/RTP/SAVPF 96",
  ...transport,
  `a=mid:${mid}`,
  "a=recvonly",
  "a=rtcp-mux",
  "a=rtpmap:96 H264/90000",
];
const data = (mid: string) => [
  "m=application 9 UDP/DTLS/SCTP webrtc-datachannel",
  ...transport,
  `a=mid:${mid}`,
  "a=sctp-port:5000",
];
const offer = (sections: string[][]) => {
  const mids = sections.map((lines) => lines.find((line) => line.startsWith("a=mid:"))!.slice(6));
  return `${["v=0", "o=- 1 2 IN IP4 127.0.0.1", "s=-", "t=0 0", `a=group:BUNDLE ${mids.join(" ")}`, ...sections.flat()].join("\r\n")}\r\n`;
};

describe("room server answers to a publisher's offers", () => {
  it("answers every section, the ones it does not serve inactive, all in the bundle on a live port", async () => {
    // The server accepts the track "mic" alone; no packet flows here.
    const uplink = new Uplink(
      () => undefined,
      (trackId) => (trackId === "mic" ? () => undefined : undefined),
    );
    try {
      const first = parse(await uplink.answer(offer([audio("7", "recvonly"), video("8"), data("9")])));
      expect(first.bundle).toEqual(["7", "8", "9"]);
      expect(first.sections.map((s) => [s.mid, s.port, s.kind === "application" ? "data" : s.direction])).toEqual([
        ["7", 9, "inactive"],
        ["8", 9, "inactive"],
        ["9", 9, "data"],
      ]);
      // The bundle runs on its first section's transport, so that one names the candidate.
      expect(first.sections[0].lines.some((line) => line.startsWith("a=candidate:") && line.includes("127.0.0.1"))).toBe(true);

      // The published track gets a new section beside the unused one, which stays inactive.
      const second = parse(
        await uplink.answer(offer([audio("7", "recvonly"), video("8"), data("9"), audio("10", "sendonly", "mic")])),
      );
      expect(second.sections.map((s) => [s.mid, s.port, s.kind === "application" ? "data" : s.direction])).toEqual([
        ["7", 9, "inactive"],
        ["8", 9, "inactive"],
        ["9", 9, "data"],
        ["10", 9, "recvonly"],
      ]);
      // A track the server did not accept is answered inactive.
      const third = parse(
        await uplink.answer(offer([audio("7", "sendonly", "forged"), video("8"), data("9"), audio("10", "sendonly", "mic")])),
      );
      expect(third.sections.map((s) => s.direction)).toEqual(["inactive", "inactive", "sendrecv", "recvonly"]);
    } finally {
      uplink.close();
    }
  });
});
