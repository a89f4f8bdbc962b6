// Init script for a console page: taps everything the page plays into its audio contexts'
// outputs, as heard, and gives the mean power of the left and right channels of the latest
// 2048 frames in window.__output().
type Tap = { mix: GainNode; left: AnalyserNode; right: AnalyserNode };

const taps = new Map<BaseAudioContext, Tap>();
const platformConnect = AudioNode.prototype.connect as (this: AudioNode, destination: AudioNode, ...rest: number[]) => AudioNode;

function tapOf(ctx: BaseAudioContext): Tap {
  let tap = taps.get(ctx);
  if (!tap) {
    const split = ctx.createChannelSplitter(2);
    const left = ctx.createAnalyser();
    const right = ctx.createAnalyser();
    left.fftSize = right.fftSize = 2048;
    platformConnect.call(split, left, 0);
    platformConnect.call(split, right, 1);
    // Mixed into the splitter as the output mixes: two channels, speakers interpretation.
    const mix = ctx.createGain();
    mix.channelCount = 2;
    mix.channelCountMode = "explicit";
    platformConnect.call(mix, split);
    tap = { mix, left, right };
    taps.set(ctx, tap);
  }
  return tap;
}

AudioNode.prototype.connect = function (this: AudioNode, destination: AudioNode, ...rest: number[]) {
  const result = platformConnect.call(this, destination, ...rest);
  if (destination === this.context.destination) platformConnect.call(this, tapOf(this.context).mix);
  return result;
} as typeof AudioNode.prototype.connect;

const power = (analyser: AnalyserNode) => {
  const samples = new Float32Array(analyser.fftSize);
  analyser.getFloatTimeDomainData(samples);
  let sum = 0;
  for (const x of samples) sum += x * x;
  return sum / samples.length;
};

(window as unknown as { __output: () => [number, number] }).__output = () => {
  let left = 0;
  let right = 0;
  for (const tap of taps.values()) {
    left += power(tap.left);
    right += power(tap.right);
  }
  return [left, right];
};
