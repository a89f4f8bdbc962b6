import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startHost, waitFor, type Host } from "../../support/node/host-process";
import { misplacedControls, windowSizes } from "../../support/page/fit";

const run = promisify(execFile);

// The style sheet in the host's own engine (Qt WebEngine's Chromium 102), reached the way a
// user gets there: host a session from the lobby, then open the Mixer.
let host: Host;
beforeAll(async () => {
  host = await startHost();
  await waitFor(() => host.evaluate<boolean>(`Boolean(document.querySelector(".entrytabs"))`), "the lobby");
  await host.evaluate(`(async () => {
    const button = (scope, text) => [...document.querySelectorAll(scope + " button")].find((b) => b.textContent.trim() === text);
    const settle = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50)));
    button(".entrytabs", "Host session").click();
    await settle();
    const form = document.querySelector(".entry form");
    for (const [name, value] of [["url", "wss://lk.example.test"], ["key", "APIdevkey01"], ["secret", "s".repeat(40)]]) {
      form.elements.namedItem(name).value = value;
    }
    form.requestSubmit();
  })()`);
  await waitFor(() => host.evaluate<boolean>(`Boolean(document.querySelector(".join"))`), "the join bar");
  await host.evaluate(`[...document.querySelectorAll("nav button")].find((b) => b.textContent.trim() === "Mixer").click()`);
  await waitFor(() => host.evaluate<boolean>(`Boolean(document.querySelector(".strip input[type=range]"))`), "the Mixer");
});
afterAll(async () => {
  await host?.stop();
});

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

const sliderBox = () =>
  host.evaluate<Box & { em: number }>(`(() => {
    const slider = document.querySelector(".strip input[type=range]");
    const { x, y, width, height } = slider.getBoundingClientRect();
    return { x, y, width, height, em: parseFloat(getComputedStyle(slider.closest(".level")).fontSize) };
  })()`);
const sliderValue = () => host.evaluate<number>(`Number(document.querySelector(".strip input[type=range]").value)`);
const shownLevel = () => host.evaluate<string>(`document.querySelector(".strip .level .value").textContent`);

function mouse(type: "mousePressed" | "mouseMoved" | "mouseReleased", x: number, y: number) {
  // The left button, held from the press until the release.
  return host.page.send("Input.dispatchMouseEvent", {
    type,
    x,
    y,
    button: "left",
    buttons: type === "mouseReleased" ? 0 : 1,
    clickCount: 1,
  });
}

// The colours at these page points, from the page's own screenshot decoded in the page.
async function colours(points: [number, number][]): Promise<string[]> {
  const { data } = await host.page.send<{ data: string }>("Page.captureScreenshot", { format: "png" });
  return host.evaluate<string[]>(`(async () => {
    const image = await createImageBitmap(await (await fetch("data:image/png;base64,${data}")).blob());
    const canvas = document.createElement("canvas");
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const scale = image.width / innerWidth;
    return ${JSON.stringify(points)}.map(([x, y]) => {
      const [r, g, b] = context.getImageData(Math.round(x * scale), Math.round(y * scale), 1, 1).data;
      return "rgb(" + r + ", " + g + ", " + b + ")";
    });
  })()`);
}

const orange = "rgb(255, 99, 44)";
const unfilled = "rgb(87, 88, 90)";
// With the level near 40%: orange short of the thumb, the unfilled grey past it.
const fillAlong = [0.1, 0.25, 0.7, 0.9];
const filled = [orange, orange, unfilled, unfilled];

describe("the Mixer in the host's engine", () => {
  it("stands its level sliders upright: 5px wide and, in the window's default 780px, 7em high", async () => {
    const box = await sliderBox();
    expect(box.width).toBeCloseTo(5, 0);
    expect(box.height).toBeCloseTo(7 * box.em, 0);
  });

  it("drags a slider vertically and fills it from the bottom", async () => {
    const box = await sliderBox();
    const x = box.x + box.width / 2;
    const at = (fraction: number) => box.y + box.height * (1 - fraction);
    await mouse("mousePressed", x, at(0.03));
    expect(await sliderValue()).toBeLessThan(15);
    for (const fraction of [0.25, 0.5, 0.75, 0.97]) await mouse("mouseMoved", x, at(fraction));
    expect(await sliderValue()).toBeGreaterThan(85);
    await mouse("mouseMoved", x, at(0.4));
    await mouse("mouseReleased", x, at(0.4));
    const value = await sliderValue();
    expect(value).toBeGreaterThan(30);
    expect(value).toBeLessThan(50);
    expect(await shownLevel()).toBe(`${value}%`);
    expect(await colours(fillAlong.map((fraction) => [x, at(fraction)]))).toEqual(filled);
  });

  it("raises the level with ArrowUp and keeps its accessible name", async () => {
    await host.evaluate(`document.querySelector(".strip input[type=range]").focus()`);
    expect(await host.evaluate(`document.activeElement.getAttribute("aria-label")`)).toBe("Squad A level");
    const press = async (key: string, keyCode: number) => {
      for (const type of ["keyDown", "keyUp"])
        await host.page.send("Input.dispatchKeyEvent", { type, key, code: key, windowsVirtualKeyCode: keyCode });
    };
    await press("Home", 36);
    expect(await sliderValue()).toBe(0);
    await press("ArrowUp", 38);
    await press("ArrowUp", 38);
    expect(await sliderValue()).toBe(2);
    expect(await shownLevel()).toBe("2%");
  });
});

describe("the Mixer below 760px in the host's engine", () => {
  it("lays its level sliders flat, filling from the left", async () => {
    const id = await host.windowId();
    await run("xdotool", ["windowsize", "--sync", id, "700", "780"], { env: host.xserver.env });
    await waitFor(() => host.evaluate<boolean>("innerWidth === 700"), "the narrower window");
    const box = await sliderBox();
    expect(box.width).toBeGreaterThan(10 * box.height);
    const y = box.y + box.height / 2;
    const values: number[] = [];
    for (const fraction of [0.03, 0.97]) {
      const x = box.x + box.width * fraction;
      await mouse("mousePressed", x, y);
      await mouse("mouseReleased", x, y);
      values.push(await sliderValue());
    }
    expect(values[0]).toBeLessThan(15);
    expect(values[1]).toBeGreaterThan(85);
    await mouse("mousePressed", box.x + box.width * 0.4, y);
    await mouse("mouseReleased", box.x + box.width * 0.4, y);
    expect(await colours(fillAlong.map((fraction) => [box.x + box.width * fraction, y]))).toEqual(filled);
    await run("xdotool", ["windowsize", "--sync", id, "1080", "780"], { env: host.xserver.env });
    await waitFor(() => host.evaluate<boolean>("innerWidth === 1080"), "the window's own width again");
  });
});

describe("the shell with the join bar in the host's engine", () => {
  it("fills the window's height and caps the main area at 100vh less 13em", async () => {
    const layout = await host.evaluate<{ joined: boolean; shell: number; window: number; main: number; em: number }>(`(() => {
      const shell = document.querySelector(".shell");
      return {
        joined: shell.classList.contains("joined-bar"),
        shell: shell.getBoundingClientRect().height,
        window: innerHeight,
        main: parseFloat(getComputedStyle(document.querySelector(".main")).maxHeight),
        em: parseFloat(getComputedStyle(shell).fontSize),
      };
    })()`);
    expect(layout.joined).toBe(true);
    expect(layout.shell).toBeGreaterThanOrEqual(layout.window);
    expect(layout.main).toBeCloseTo(Math.max(465, layout.window - 13 * layout.em), 1);
  });
});

describe("the join bar on an X11 desktop", () => {
  it("offers the mouse side buttons without the note that they do not talk on Wayland", async () => {
    expect(await host.evaluate("window.__TALVANE__.facts")).toEqual({ desktop: "x11" });
    const bar = await host.evaluate<{ mouse: boolean; note: boolean }>(`(() => ({
      mouse: [...document.querySelectorAll(".join label")].some((l) => l.textContent.trim() === "Mouse 4/5"),
      note: document.querySelector(".join").textContent.includes("Wayland"),
    }))()`);
    expect(bar).toEqual({ mouse: true, note: false });
  });
});

describe("every control in the host's window", () => {
  const resize = async (width: number, height: number) => {
    await run("xdotool", ["windowsize", "--sync", await host.windowId(), String(width), String(height)], {
      env: host.xserver.env,
    });
    await waitFor(() => host.evaluate<boolean>(`innerWidth === ${width} && innerHeight === ${height}`), "the window size");
  };
  const view = (name: string) =>
    host.evaluate(`(async () => {
      [...document.querySelectorAll("nav button")].find((b) => b.textContent.trim() === ${JSON.stringify(name)}).click();
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50)));
    })()`);
  // The checker's nested functions are named by a helper of the test build; the page has none.
  const misplaced = () => host.evaluate<string[]>(`((__name) => (${misplacedControls.toString()})())((f) => f)`);

  it.each(windowSizes)("lies inside its card and on screen at %ix%i, in every view", async (width, height) => {
    await resize(width, height);
    const faults: string[] = [];
    for (const name of ["Console", "Mixer", "Compact"]) {
      await view(name);
      for (const fault of await misplaced()) faults.push(`${name}: ${fault}`);
      if (name === "Compact") await view("Expand");
    }
    expect(faults).toEqual([]);
  });
});
