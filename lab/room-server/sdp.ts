// Session descriptions as text: just enough reading and writing for the lab to answer every
// section a client offers, whether its WebRTC stack takes part in it or not.

export interface Section {
  kind: string;
  port: number;
  proto: string;
  formats: string[];
  mid: string;
  direction: "sendrecv" | "sendonly" | "recvonly" | "inactive";
  // The client's track id of the section's first msid, if it sends one.
  trackId?: string;
  lines: string[];
}

export interface Description {
  session: string[];
  sections: Section[];
  bundle: string[];
}

const DIRECTIONS = ["sendrecv", "sendonly", "recvonly", "inactive"] as const;

function readSection(lines: string[]): Section {
  const [kind, port, proto, ...formats] = lines[0].slice(2).split(" ");
  const attribute = (name: string) => lines.find((line) => line.startsWith(`a=${name}`))?.slice(name.length + 2);
  const direction = DIRECTIONS.find((d) => lines.includes(`a=${d}`)) ?? "sendrecv";
  const msid = attribute("msid:")?.split(" ");
  return {
    kind,
    port: Number(port),
    proto,
    formats,
    mid: attribute("mid:") ?? "",
    direction,
    trackId: msid?.[1],
    lines,
  };
}

export function parse(sdp: string): Description {
  const lines = sdp.split(/\r?\n/).filter((line) => line !== "");
  const first = lines.findIndex((line) => line.startsWith("m="));
  const session = first < 0 ? lines : lines.slice(0, first);
  const sections: Section[] = [];
  for (let i = first; i >= 0 && i < lines.length;) {
    let end = i + 1;
    while (end < lines.length && !lines[end].startsWith("m=")) end += 1;
    sections.push(readSection(lines.slice(i, end)));
    i = end;
  }
  const group = session.find((line) => line.startsWith("a=group:BUNDLE"));
  return { session, sections, bundle: group ? group.split(" ").slice(1) : [] };
}

export function write(description: Description): string {
  const session = description.session.filter((line) => !line.startsWith("a=group:BUNDLE"));
  const at = session.findIndex((line) => line.startsWith("t="));
  if (description.bundle.length > 0) session.splice(at + 1, 0, `a=group:BUNDLE ${description.bundle.join(" ")}`);
  return `${[...session, ...description.sections.flatMap((section) => section.lines)].join("\r\n")}\r\n`;
}

// The offer with only the given sections, for a stack that is to see no others.
export function subset(offer: Description, keep: (section: Section) => boolean): Description {
  const sections = offer.sections.filter(keep);
  const mids = new Set(sections.map((section) => section.mid));
  return { session: offer.session, sections, bundle: offer.bundle.filter((mid) => mids.has(mid)) };
}

// An inactive section answers one the lab does not serve. It keeps its port, since libwebrtc
// reads a port of 0 as a rejection and drops the whole bundle when that section comes first.
function inactive(offered: Section, transport: string[]): Section {
  if (offered.port === 0) {
    const lines = [
      `m=${offered.kind} 0 ${offered.proto} ${offered.formats.join(" ")}`,
      "c=IN IP4 0.0.0.0",
      `a=mid:${offered.mid}`,
    ];
    return { ...offered, lines };
  }
  const format = offered.formats[0];
  const codec = offered.lines.filter((line) => line.startsWith(`a=rtpmap:${format} `) || line.startsWith(`a=fmtp:${format} `));
  const lines = [
    `m=${offered.kind} 9 ${offered.proto} ${format}`,
    "c=IN IP4 0.0.0.0",
    ...transport,
    `a=mid:${offered.mid}`,
    "a=inactive",
    ...(offered.lines.includes("a=rtcp-mux") ? ["a=rtcp-mux"] : []),
    ...codec,
  ];
  return { ...offered, direction: "inactive", port: 9, lines };
}

// A bundle runs on the transport of its first section, which may be one of these, so each
// carries the whole transport: credentials, certificate, role and candidates.
const TRANSPORT = /^a=(ice-ufrag:|ice-pwd:|ice-lite$|ice-options:|fingerprint:|setup:|candidate:|end-of-candidates$)/;

// The whole answer: the stack's answer to the sections it saw, and an inactive section for
// each other one, in the offer's order and all in its bundle.
export function merge(offer: Description, partial: Description): Description {
  const transport = partial.sections[0].lines.filter((line) => TRANSPORT.test(line));
  const answered = new Map(partial.sections.map((section) => [section.mid, section]));
  const sections = offer.sections.map((offered) => notRejected(answered.get(offered.mid) ?? inactive(offered, transport)));
  const accepted = new Set(sections.filter((section) => section.port !== 0).map((section) => section.mid));
  return { session: partial.session, sections, bundle: offer.bundle.filter((mid) => accepted.has(mid)) };
}

// An inactive section of the stack's own writing, with the discard port in place of the 0 that
// libwebrtc would read as a rejection.
export function notRejected(section: Section): Section {
  if (section.port !== 0 || section.direction !== "inactive") return section;
  const [, , ...rest] = section.lines[0].split(" ");
  return { ...section, port: 9, lines: [`m=${section.kind} 9 ${rest.join(" ")}`, ...section.lines.slice(1)] };
}
