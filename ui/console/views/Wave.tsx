import { useEffect, useRef } from "preact/hooks";

const BARS = 154;
// One way of the bars' swing, in seconds, and its ends as a vertical scale.
const SWING = 0.94;
const LOW = 0.55;
const HIGH = 1.08;
// Each bar is this many seconds ahead of the one before it.
const PHASE = 0.071;
const QUIET_PX = 2;
const RADIUS_PX = 2;
// 20 frames a second: enough for the swing to read as motion, a third of the frames the display
// would offer to the page, the compositor and the host's window.
const FRAME_MS = 50;

// Height of bar n in percent of the wave's height while speech is shown.
export function barHeight(n: number): number {
  const r =
    (0.13 + 0.87 * Math.sin(0.088 * n) ** 2) * (0.25 + 0.75 * Math.abs(Math.cos(1.7 * n))) * Math.sin((Math.PI * n) / BARS);
  return 3 + 88 * r;
}
const heights = Array.from({ length: BARS }, (_, n) => barHeight(n) / 100);

// The style sheet's ease-in-out, cubic-bezier(0.42, 0, 0.58, 1): solves x(t) = x, returns y(t).
function easeInOut(x: number): number {
  let lo = 0;
  let hi = 1;
  let t = x;
  for (let k = 0; k < 18; k++) {
    t = (lo + hi) / 2;
    const at = 3 * (1 - t) ** 2 * t * 0.42 + 3 * (1 - t) * t * t * 0.58 + t ** 3;
    if (at < x) lo = t;
    else hi = t;
  }
  return 3 * (1 - t) * t * t + t ** 3;
}

// Bar n's scale at t seconds into the swing, which alternates direction on every pass.
function swing(n: number, t: number): number {
  const passes = (t + PHASE * n) / SWING;
  const pass = Math.floor(passes);
  const progress = pass % 2 ? 1 - (passes - pass) : passes - pass;
  return LOW + (HIGH - LOW) * easeInOut(progress);
}

// A length the style sheet gives as px, em or "none" (no limit), in CSS pixels.
function cssLength(value: string, fontSize: number): number {
  const text = value.trim();
  if (!text || text === "none") return Infinity;
  return text.endsWith("em") ? parseFloat(text) * fontSize : parseFloat(text);
}

interface Layout {
  width: number;
  height: number;
  ratio: number;
  bar: number;
  step: number;
  colour: string;
}

// The bars as the style sheet lays them out: equal shares of the width at least 1px wide and at
// most --bar-max, spread to both ends with the wave's gap between them. Read once per size or
// state, never per frame.
function measure(canvas: HTMLCanvasElement): Layout {
  const width = canvas.clientWidth;
  const height = canvas.clientHeight;
  const ratio = window.devicePixelRatio || 1;
  const wave = getComputedStyle(canvas.parentElement!);
  const gap = parseFloat(wave.columnGap) || 0;
  const widest = cssLength(wave.getPropertyValue("--bar-max"), parseFloat(wave.fontSize));
  const bar = Math.min(widest, Math.max(1, (width - gap * (BARS - 1)) / BARS));
  const step = bar + gap + Math.max(0, width - bar * BARS - gap * (BARS - 1)) / (BARS - 1);
  const pixelsWide = Math.round(width * ratio);
  const pixelsHigh = Math.round(height * ratio);
  if (canvas.width !== pixelsWide || canvas.height !== pixelsHigh) {
    canvas.width = pixelsWide;
    canvas.height = pixelsHigh;
  }
  return { width, height, ratio, bar, step, colour: getComputedStyle(canvas).color };
}

// The bars centred, at their active heights scaled by the swing at t seconds (at rest without
// t), or all 2px high while quiet.
function draw(
  canvas: HTMLCanvasElement,
  { width, height, ratio, bar, step, colour }: Layout,
  active: boolean,
  t: number | null,
): void {
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.clearRect(0, 0, width, height);
  ctx.fillStyle = colour;
  ctx.beginPath();
  for (let n = 0; n < BARS; n++) {
    const tall = active ? height * heights[n] * (t === null ? 1 : swing(n, t)) : QUIET_PX;
    ctx.roundRect(n * step, (height - tall) / 2, bar, tall, Math.min(RADIUS_PX, bar / 2, tall / 2));
  }
  ctx.fill();
}

const reducedMotion = () => window.matchMedia("(prefers-reduced-motion: reduce)");

// The talking wave, one canvas. It is redrawn only while speech is shown, motion is allowed and
// the wave is on screen; otherwise it is drawn once, at rest.
export function Wave({ active }: { active: boolean }) {
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const canvas = ref.current!;
    const motion = reducedMotion();
    const start = performance.now();
    let visible = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let frame = 0;
    const moving = () => active && visible && !motion.matches;
    const stop = () => {
      clearTimeout(timer);
      cancelAnimationFrame(frame);
      timer = undefined;
    };
    let layout = measure(canvas);
    const paint = () => {
      stop();
      draw(canvas, layout, active, moving() ? (performance.now() - start) / 1000 : null);
      if (moving()) timer = setTimeout(() => (frame = requestAnimationFrame(paint)), FRAME_MS);
    };
    const sized = new ResizeObserver(() => {
      layout = measure(canvas);
      paint();
    });
    sized.observe(canvas);
    const shown = new IntersectionObserver((entries) => {
      visible = entries[entries.length - 1].isIntersecting;
      paint();
    });
    shown.observe(canvas);
    motion.addEventListener("change", paint);
    paint();
    return () => {
      stop();
      sized.disconnect();
      shown.disconnect();
      motion.removeEventListener("change", paint);
    };
  }, [active]);
  return (
    <div class={active ? "wave on" : "wave"} aria-hidden="true">
      <canvas ref={ref} />
    </div>
  );
}
