// Output device selection: on the audio context itself where it has setSinkId, else through a
// media element playing the mix, whose output can be chosen (Qt's web engine has only that).

type SinkChoosing = { setSinkId?: (id: string) => Promise<void> };

const contextChooses = () => typeof AudioContext !== "undefined" && "setSinkId" in AudioContext.prototype;
const elementChooses = () => typeof HTMLMediaElement !== "undefined" && "setSinkId" in HTMLMediaElement.prototype;

export const canChooseOutput = (): boolean => contextChooses() || elementChooses();

// Sends `output` to the device; returns the element that plays it, if one does.
export async function routeOutput(ctx: AudioContext, output: AudioNode, deviceId: string): Promise<HTMLAudioElement | null> {
  const context = ctx as AudioContext & SinkChoosing;
  if (typeof context.setSinkId === "function") {
    await context.setSinkId(deviceId);
    return null;
  }
  if (!elementChooses()) throw new Error("Output device selection is unavailable in this window.");
  const stream = ctx.createMediaStreamDestination();
  const element = new Audio() as HTMLAudioElement & SinkChoosing;
  element.srcObject = stream.stream;
  await element.setSinkId!(deviceId);
  output.disconnect();
  output.connect(stream);
  await element.play();
  return element;
}
