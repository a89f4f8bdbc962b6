import {
  ArrowDownLeft,
  ArrowUpRight,
  AudioLines,
  Check,
  Copy,
  HeadphoneOff,
  Headphones,
  LockKeyhole,
  Maximize2,
  Megaphone,
  Mic,
  MicOff,
  Minimize2,
  PanelsTopLeft,
  Radio,
  SlidersVertical,
  UserRound,
  UserRoundPlus,
  Users,
  Volume2,
  VolumeX,
} from "lucide-preact";

// Named imports only, so the bundle carries just these glyphs.
const glyphs = {
  "panels-top-left": PanelsTopLeft,
  "sliders-vertical": SlidersVertical,
  "minimize-2": Minimize2,
  "maximize-2": Maximize2,
  users: Users,
  radio: Radio,
  megaphone: Megaphone,
  "audio-lines": AudioLines,
  "user-round": UserRound,
  "arrow-up-right": ArrowUpRight,
  "arrow-down-left": ArrowDownLeft,
  mic: Mic,
  "mic-off": MicOff,
  headphones: Headphones,
  "headphone-off": HeadphoneOff,
  "lock-keyhole": LockKeyhole,
  "volume-2": Volume2,
  "volume-x": VolumeX,
  "user-round-plus": UserRoundPlus,
  copy: Copy,
  check: Check,
};

export type IconName = keyof typeof glyphs;

// A line icon by its design name; decorative, so hidden from assistive technology.
export function Icon({ name, class: className }: { name: IconName; class?: string }) {
  const Glyph = glyphs[name];
  return <Glyph size="1.28em" strokeWidth={1.7} class={className} aria-hidden="true" />;
}
