// What the session sends: the microphone, or the self-test's steady tone in its place.

export function startTone(ctx: AudioContext, into: AudioNode): void {
  const tone = ctx.createOscillator();
  tone.frequency.value = 600;
  const level = ctx.createGain();
  level.gain.value = 0.2;
  tone.connect(level).connect(into);
  tone.start();
}

// An empty device id is the system default.
export function requestMicrophone(deviceId: string, noiseSuppression = true): Promise<MediaStream> {
  return navigator.mediaDevices.getUserMedia({
    audio: {
      ...(deviceId ? { deviceId: { exact: deviceId } } : {}),
      echoCancellation: true,
      noiseSuppression,
      channelCount: 1,
    },
  });
}
