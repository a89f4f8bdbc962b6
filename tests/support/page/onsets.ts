// Runs inside a Chromium page. Wall-clock times at which a signal first rises above the speech
// threshold after at least 150 ms quiet.
const THRESHOLD = 0.012;

export function watchOnsets(ctx: AudioContext, node: AudioNode, into: number[]): void {
  const probe = ctx.createScriptProcessor(256, 1, 1);
  let quietSince = 0;
  let loud = false;
  probe.onaudioprocess = (event) => {
    const data = event.inputBuffer.getChannelData(0);
    let peak = 0;
    for (let i = 0; i < data.length; i += 1) peak = Math.max(peak, Math.abs(data[i]));
    const now = performance.timeOrigin + performance.now();
    if (peak > THRESHOLD) {
      if (!loud && now - quietSince > 150) into.push(now);
      loud = true;
    } else {
      if (loud) quietSince = now;
      loud = false;
    }
  };
  // A script processor runs only while connected to the output; the muted gain keeps it silent.
  const sink = ctx.createGain();
  sink.gain.value = 0;
  node.connect(probe).connect(sink).connect(ctx.destination);
}
