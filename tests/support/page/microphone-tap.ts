// Init script for a console page: taps the microphone stream the console captures, as
// captured, and keeps its tone onsets in window.__onsets.
import { watchOnsets } from "./onsets";

const onsets: number[] = [];
(window as unknown as { __onsets: number[] }).__onsets = onsets;
const original = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
navigator.mediaDevices.getUserMedia = async (constraints) => {
  const stream = await original(constraints);
  const ctx = new AudioContext();
  watchOnsets(ctx, ctx.createMediaStreamSource(stream), onsets);
  return stream;
};
