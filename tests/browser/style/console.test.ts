import type { Browser, BrowserContextOptions, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { launchChromium } from "../../support/node/chromium";
import { openTestDocument } from "../../support/node/pages";
import { waveBars } from "../../support/node/wave-bars";

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

async function demoPage(width: number, options: BrowserContextOptions = {}): Promise<Page> {
  const context = await browser.newContext({ viewport: { width, height: 800 }, ...options });
  const page = await context.newPage();
  await openTestDocument(page, "http://demo.test");
  await page.getByRole("heading", { level: 1 }).waitFor();
  return page;
}

const close = (page: Page) => page.context().close();
const style = (page: Page, selector: string, property: string) =>
  page
    .locator(selector)
    .first()
    .evaluate((element, name) => getComputedStyle(element).getPropertyValue(name), property);
const orange = "rgb(255, 99, 44)";

describe("frame and tokens", () => {
  test("document frame, colour tokens, font and fixed colours", async () => {
    const page = await demoPage(1280);
    expect(await page.title()).toBe("Talvane · Friday Night");
    expect(
      await page.evaluate(() => [
        document.documentElement.lang,
        document.characterSet,
        document.querySelector<HTMLMetaElement>("meta[name=viewport]")?.content,
      ]),
    ).toEqual(["en", "UTF-8", "width=device-width, initial-scale=1"]);
    const tokens = await page.locator("#root").evaluate((root) => {
      const css = getComputedStyle(root);
      return ["--orange", "--line", "--dim", "max-width", "font-size", "font-family"].map((name) =>
        css.getPropertyValue(name).trim(),
      );
    });
    expect(tokens).toEqual(["#ff632c", "#353638", "#b5b5b8", "1640px", "15px", "Space, Arial, sans-serif"]);
    const body = await page.evaluate(() => {
      const css = getComputedStyle(document.body);
      return [css.margin, css.color, css.backgroundColor, css.colorScheme];
    });
    expect(body).toEqual(["0px", "rgb(243, 243, 241)", "rgb(16, 17, 19)", "dark"]);
    // The embedded face is the one in use, in every weight the sheet asks for.
    await page.evaluate(() => document.fonts.ready);
    const faces = await page.evaluate(() =>
      [...document.fonts].map((face) => [face.family.replace(/"/g, ""), face.status, face.weight]),
    );
    expect(faces).toEqual([["Space", "loaded", "300 700"]]);
    const table: [string, string, string][] = [
      ["header", "background-color", "rgb(18, 19, 21)"],
      ["footer", "background-color", "rgb(18, 19, 21)"],
      [".side", "background-color", "rgb(20, 21, 23)"],
      [".shell", "border-top-color", "rgb(53, 54, 56)"],
      [".shell", "border-top-left-radius", "8px"],
      [".meta kbd", "border-top-color", "rgb(102, 103, 106)"],
      [".meta kbd", "font-weight", "500"],
      ["nav button[aria-pressed=true]", "color", orange],
      [".channel[aria-pressed=true]", "border-left-color", orange],
      [
        ".channel[aria-pressed=true]",
        "background-image",
        "linear-gradient(90deg, rgba(255, 99, 44, 0.16), rgba(255, 99, 44, 0.04))",
      ],
      [".avatar", "filter", "grayscale(1)"],
      ["h1", "font-weight", "650"],
      [".wave.on canvas", "color", orange],
      [".main", "box-sizing", "border-box"],
    ];
    for (const [selector, property, value] of table)
      expect([selector, property, await style(page, selector, property)]).toEqual([selector, property, value]);
    await close(page);
  });

  test("logo and icons", async () => {
    const page = await demoPage(1280);
    const logo = await page
      .locator(".brand svg")
      .evaluate((svg) => [
        svg.getAttribute("viewBox"),
        svg.getAttribute("fill"),
        svg.querySelector("path")?.getAttribute("d"),
        svg.getBoundingClientRect().width,
        parseFloat(getComputedStyle(svg).fontSize),
      ]);
    expect(logo.slice(0, 3)).toEqual([
      "0 0 64 56",
      "#FF632C",
      "M0 44 12 12H24L12 44ZM16 56 36 0H48L28 56ZM40 44 52 12H64L52 44Z",
    ]);
    expect(logo[3]).toBeCloseTo(logo[4] as number, 1);
    const icon = await page
      .locator(".channel svg")
      .first()
      .evaluate((svg) => [
        svg.getBoundingClientRect().width,
        parseFloat(getComputedStyle(svg).fontSize),
        svg.getAttribute("stroke-width"),
      ]);
    expect(icon[0]).toBeCloseTo((icon[1] as number) * 1.28, 1);
    expect(icon[2]).toBe("1.7");
    await close(page);
  });
});

describe("wave motion", () => {
  const formula = (n: number) =>
    3 +
    88 * (0.13 + 0.87 * Math.sin(0.088 * n) ** 2) * (0.25 + 0.75 * Math.abs(Math.cos(1.7 * n))) * Math.sin((Math.PI * n) / 154);
  // Each bar's height against its height at rest.
  async function scales(page: Page): Promise<number[]> {
    const wave = page.locator(".main .wave");
    const tall = await wave.evaluate((element) => element.clientHeight);
    await expect.poll(async () => (await waveBars(wave)).heights.length, { timeout: 20000 }).toBe(154);
    return (await waveBars(wave)).heights.map((share, n) => (share * tall) / ((formula(n) / 100) * tall));
  }
  const frames = (page: Page, count: number) =>
    page.evaluate(
      (count) =>
        new Promise<void>((done) => {
          const next = (left: number) => (left ? requestAnimationFrame(() => next(left - 1)) : done());
          next(count);
        }),
      count,
    );
  // Bars tall enough for a pixel to be a small part of them.
  const tallBars = Array.from({ length: 154 }, (_, n) => n).filter((n) => formula(n) > 40);

  test("prefers-reduced-motion reduce: the bars stand still at their active heights", async () => {
    const page = await demoPage(1280, { reducedMotion: "reduce" });
    const first = await scales(page);
    await frames(page, 20);
    expect(await scales(page)).toEqual(first);
    for (const n of tallBars) expect(first[n]).toBeCloseTo(1, 1);
    await close(page);
  });

  test("no-preference: each bar swings between 0.55 and 1.08 of its height, at its own phase", async () => {
    const page = await demoPage(1280, { reducedMotion: "no-preference" });
    const first = await scales(page);
    let later = first;
    await expect
      .poll(async () => ((later = await scales(page)), tallBars.some((n) => Math.abs(first[n] - later[n]) > 0.05)), {
        timeout: 20000,
      })
      .toBe(true);
    const seen = tallBars.flatMap((n) => [first[n], later[n]]);
    expect(Math.min(...seen)).toBeGreaterThan(0.5);
    expect(Math.max(...seen)).toBeLessThan(1.13);
    // Not in step: bars stand at many different scales at one moment.
    expect(new Set(tallBars.map((n) => first[n].toFixed(2))).size).toBeGreaterThan(tallBars.length / 3);
    await close(page);
  });
});

describe("window sizes", () => {
  test("at 600px the channels are three tabs under the session card and Now on air is gone", async () => {
    const page = await demoPage(600);
    const boxes = await page
      .locator(".channel")
      .evaluateAll((all) => all.map((b) => b.getBoundingClientRect()).map((r) => [Math.round(r.top), Math.round(r.width)]));
    expect(boxes).toHaveLength(3);
    expect(new Set(boxes.map(([top]) => top)).size).toBe(1);
    expect(new Set(boxes.map(([, width]) => width)).size).toBe(1);
    const session = await page.locator(".session").boundingBox();
    expect(session!.width).toBeGreaterThan(590);
    expect(await page.getByText("Now on air").isVisible()).toBe(false);
    expect(await page.getByText("Voice channels").isVisible()).toBe(false);
    expect(await style(page, ".channel[aria-pressed=true]", "border-bottom-color")).toBe(orange);
    await close(page);
  });

  // Clicks near the two ends of a slider tell which way it runs.
  async function ends(page: Page, selector: string, vertical: boolean): Promise<[number, number]> {
    const slider = page.locator(selector).first();
    const box = (await slider.boundingBox())!;
    const values: number[] = [];
    for (const at of [0.03, 0.97]) {
      if (vertical) await page.mouse.click(box.x + box.width / 2, box.y + box.height * (1 - at));
      else await page.mouse.click(box.x + box.width * at, box.y + box.height / 2);
      values.push(Number(await slider.inputValue()));
    }
    return values as [number, number];
  }

  test("Mixer sliders stand vertical and fill from the bottom, 12em high in a tall window", async () => {
    const page = await demoPage(1280, { viewport: { width: 1280, height: 1000 } });
    await page.getByRole("button", { name: "Mixer", exact: true }).click();
    const slider = ".strip input[type=range]";
    const em = parseFloat(await style(page, ".strip .level", "font-size"));
    expect([
      await style(page, slider, "writing-mode"),
      await style(page, slider, "direction"),
      await style(page, slider, "width"),
    ]).toEqual(["vertical-lr", "rtl", "5px"]);
    expect(parseFloat(await style(page, slider, "height"))).toBeCloseTo(12 * em, 1);
    expect(await style(page, slider, "background-image")).toMatch(/^linear-gradient\(to top, /);
    const [low, high] = await ends(page, slider, true);
    expect(low).toBeLessThan(15);
    expect(high).toBeGreaterThan(85);
    expect(await style(page, ".meter", "display")).toBe("flex");
    await close(page);
  });

  test("below 760px the Mixer sliders lie horizontal, fill from the left and the meters go", async () => {
    const page = await demoPage(700);
    await page.getByRole("button", { name: "Mixer", exact: true }).click();
    const slider = ".strip input[type=range]";
    expect([await style(page, slider, "writing-mode"), await style(page, slider, "height")]).toEqual(["horizontal-tb", "5px"]);
    expect(await style(page, slider, "background-image")).toMatch(/^linear-gradient\(to right, /);
    const [low, high] = await ends(page, slider, false);
    expect(low).toBeLessThan(15);
    expect(high).toBeGreaterThan(85);
    expect(await style(page, ".meter", "display")).toBe("none");
    expect(await page.locator(".demo").isVisible()).toBe(false);
    const strips = await page.locator(".strip").evaluateAll((all) => all.map((s) => Math.round(s.getBoundingClientRect().left)));
    expect(new Set(strips).size).toBe(1);
    await close(page);
  });
});

describe("talk buttons on touch", () => {
  test("a finger holds the talk button while moving, without scrolling or selecting", async () => {
    const page = await demoPage(600, { hasTouch: true, isMobile: true, viewport: { width: 600, height: 500 } });
    const talk = page.getByRole("button", { name: "Hold to talk to Shared Radio" });
    expect([await style(page, ".talk", "touch-action"), await style(page, ".talk", "user-select")]).toEqual(["none", "none"]);
    expect(await page.evaluate(() => document.documentElement.scrollHeight > innerHeight)).toBe(true);
    const box = (await talk.boundingBox())!;
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    const cdp = await page.context().newCDPSession(page);
    const touch = (type: "touchStart" | "touchMove" | "touchEnd", points: { x: number; y: number }[]) =>
      cdp.send("Input.dispatchTouchEvent", { type, touchPoints: points });
    await touch("touchStart", [{ x, y }]);
    for (let step = 1; step <= 10; step++) await touch("touchMove", [{ x, y: y - step * 20 }]);
    expect(await page.locator("footer .route").innerText()).toBe("TX · Shared Radio");
    expect(await page.evaluate(() => [scrollY, getSelection()?.toString() ?? ""])).toEqual([0, ""]);
    await touch("touchEnd", []);
    await expect.poll(() => page.locator("footer .route").innerText()).toBe("Voice · Squad A");
    await close(page);
  });
});
