// Init script for a listening console's page: keeps the tone onsets of what the console plays,
// as it hands it to the audio output, in window.__earOnsets (every node connected to an audio
// context's output feeds that context's one tap as well), and the moments the Squad A strip
// starts showing Sam speaking in window.__marks.
import { watchOnsets } from "../../tests/support/page/onsets";

const onsets: number[] = [];
const marks: number[] = [];
Object.assign(window, { __earOnsets: onsets, __marks: marks });
const taps = new WeakMap<BaseAudioContext, AudioNode>();
const connect = AudioNode.prototype.connect as (this: AudioNode, ...args: unknown[]) => AudioNode;
// Set while a tap is made: its own path to the output is not tapped.
let making = false;

function tapOf(ctx: BaseAudioContext): AudioNode {
  let tap = taps.get(ctx);
  if (!tap) {
    tap = ctx.createGain();
    taps.set(ctx, tap);
    making = true;
    try {
      watchOnsets(ctx as AudioContext, tap, onsets);
    } finally {
      making = false;
    }
  }
  return tap;
}

const patched = function (this: AudioNode, target: AudioNode | AudioParam, ...rest: number[]) {
  if (!making && target instanceof AudioDestinationNode) connect.call(this, tapOf(this.context));
  return connect.call(this, target, ...rest);
};
AudioNode.prototype.connect = patched as unknown as AudioNode["connect"];

let shown = false;
new MutationObserver(() => {
  const text = document.querySelector('section.strip[aria-label="Squad A"] .stripstatus span')?.textContent ?? "";
  const now = text.includes("Sam speaking");
  if (now && !shown) marks.push(performance.timeOrigin + performance.now());
  shown = now;
}).observe(document, { subtree: true, childList: true, characterData: true });
