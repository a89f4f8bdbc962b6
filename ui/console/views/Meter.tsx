import { useEffect, useRef } from "preact/hooks";
import type { Slot } from "../../rules/types";
import type { ConsoleModel } from "../model";

// The scale spans the 60 dB below full scale, as level meters do, so speech sits mid-scale.
const RANGE_DB = 60;
// A bar rises at once and falls back at this share of the scale per second, so the 10 readings a
// second read as motion rather than as steps.
const FALL_PER_S = 60;
// How often the session measures.
const TICK_MS = 100;

export const meterPercent = (peak: number): number =>
  peak <= 0 ? 0 : Math.min(100, Math.max(0, (100 * (20 * Math.log10(peak) + RANGE_DB)) / RANGE_DB));

// Bars drawn every frame from what the session measured, straight into their style: the console
// itself is not re-rendered for a meter.
function useBars(read: () => number[]) {
  const box = useRef<HTMLDivElement>(null);
  const latest = useRef(read);
  latest.current = read;
  useEffect(() => {
    const shown: number[] = [];
    let last = performance.now();
    let frame = 0;
    let wait: ReturnType<typeof setTimeout> | undefined;
    const draw = (now: number) => {
      const fall = (FALL_PER_S * (now - last)) / 1000;
      last = now;
      const bars = box.current?.children ?? [];
      let lit = false;
      latest.current().forEach((peak, k) => {
        const bar = bars[k] as HTMLElement | undefined;
        if (!bar) return;
        const value = Math.max(meterPercent(peak), (shown[k] ?? 0) - fall);
        shown[k] = value;
        lit ||= value > 0;
        const text = `${Number(value.toFixed(1))}%`;
        if (bar.style.getPropertyValue("--peak") !== text) bar.style.setProperty("--peak", text);
      });
      // Dark bars only need looking at as often as the session measures.
      if (lit) frame = requestAnimationFrame(draw);
      else wait = setTimeout(() => (frame = requestAnimationFrame(draw)), TICK_MS);
    };
    frame = requestAnimationFrame(draw);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(wait);
    };
  }, []);
  return box;
}

// What is heard on the channel, left and right as played; then, on a channel the console can
// talk on, its own voice while sent there.
export function ChannelMeter({ model, channel, sends }: { model: ConsoleModel; channel: Slot; sends: boolean }) {
  const heard = useBars(() => model.meters().heard[channel]);
  const sent = useBars(() => {
    const { send } = model.meters();
    return [send.slot === channel ? send.peak : 0];
  });
  return (
    <>
      <div class="meter" aria-hidden="true" ref={heard}>
        <i style={{ "--peak": "0%" }} />
        <i style={{ "--peak": "0%" }} />
      </div>
      {sends && (
        <div class="meter send" aria-hidden="true" ref={sent}>
          <i style={{ "--peak": "0%" }} />
        </div>
      )}
    </>
  );
}
