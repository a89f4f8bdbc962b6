import type { Locator } from "playwright-core";

export interface WaveBars {
  // Each bar's painted height as a share of the wave's height, left to right.
  heights: number[];
  // Each bar's colour where it is most opaque on the middle row, as rgb(r, g, b).
  colours: string[];
}

// The bars a wave's canvas shows, read from its pixels: a bar is a run of painted pixels along
// the middle row, its height the painted pixels of its centre column.
export function waveBars(wave: Locator): Promise<WaveBars> {
  return wave.locator("canvas").evaluate((canvas: HTMLCanvasElement) => {
    const { width, height } = canvas;
    const pixels = canvas.getContext("2d")!.getImageData(0, 0, width, height).data;
    const alpha = (x: number, y: number) => pixels[(y * width + x) * 4 + 3];
    const middle = Math.floor(height / 2);
    const heights: number[] = [];
    const colours: string[] = [];
    for (let x = 0; x < width; x++) {
      if (alpha(x, middle) < 128) continue;
      let end = x;
      while (end + 1 < width && alpha(end + 1, middle) >= 128) end++;
      const centre = Math.floor((x + end) / 2);
      let painted = 0;
      for (let y = 0; y < height; y++) if (alpha(centre, y) >= 128) painted++;
      heights.push(painted / height);
      let solid = x;
      for (let k = x; k <= end; k++) if (alpha(k, middle) > alpha(solid, middle)) solid = k;
      const at = (middle * width + solid) * 4;
      colours.push(`rgb(${pixels[at]}, ${pixels[at + 1]}, ${pixels[at + 2]})`);
      x = end;
    }
    return { heights, colours };
  });
}
