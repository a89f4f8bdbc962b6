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

interface Bars {
  box: { current: HTMLDivElement | null };
  read: { current: () => number[] };
  // What each bar shows now, in percent.
  shown: number[];
}

// Every meter on the page is drawn by one loop, straight into the bars' style: the console itself
// is not re-rendered for a meter. While a bar is lit it is drawn every frame; while all are dark
// the readings are only looked at as often as the session measures, and a frame is asked for
// only once one of them would light a bar.
const mounted = new Set<Bars>();
let last = 0;
let frame = 0;
let wait: ReturnType<typeof setTimeout> | undefined;

function draw(now: number): void {
  frame = 0;
  const fall = (FALL_PER_S * (now - last)) / 1000;
  last = now;
  let lit = false;
  for (const { box, read, shown } of mounted) {
    const bars = box.current?.children ?? [];
    read.current().forEach((peak, k) => {
      const bar = bars[k] as HTMLElement | undefined;
      if (!bar) return;
      const value = Math.max(meterPercent(peak), (shown[k] ?? 0) - fall);
      shown[k] = value;
      lit ||= value > 0;
      const text = `${Number(value.toFixed(1))}%`;
      if (bar.style.getPropertyValue("--peak") !== text) bar.style.setProperty("--peak", text);
    });
  }
  if (lit) frame = requestAnimationFrame(draw);
  else wait = setTimeout(look, TICK_MS);
}

function look(): void {
  wait = undefined;
  let heard = false;
  for (const { read } of mounted) heard ||= read.current().some((peak) => peak > 0);
  if (heard) frame = requestAnimationFrame(draw);
  else wait = setTimeout(look, TICK_MS);
}

function useBars(read: () => number[]) {
  const box = useRef<HTMLDivElement>(null);
  const latest = useRef(read);
  latest.current = read;
  useEffect(() => {
    const bars: Bars = { box, read: latest, shown: [] };
    mounted.add(bars);
    if (!frame && wait === undefined) {
      last = performance.now();
      frame = requestAnimationFrame(draw);
    }
    return () => {
      mounted.delete(bars);
      if (mounted.size > 0) return;
      cancelAnimationFrame(frame);
      clearTimeout(wait);
      frame = 0;
      wait = undefined;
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
