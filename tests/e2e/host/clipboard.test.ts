import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startHost, waitFor, type Host } from "../../support/node/host-process";

// The invitation codes' Copy buttons in the desktop window, used as a host uses them: the form
// filled in with the keyboard, real clicks, and the code read back from the X clipboard.
const run = promisify(execFile);
const SERVER = "wss://lk.example.test";
let host: Host;
let id: string;

async function x(command: string, ...args: string[]): Promise<string> {
  return (await run(command, args, { env: host.xserver.env })).stdout;
}

// A real click in the middle of the first element matching the selector (and whose text is
// `text`, when given).
async function click(selector: string, text?: string): Promise<void> {
  const box = await waitFor(
    () =>
      host.evaluate<{ x: number; y: number } | null>(`(() => {
        const element = [...document.querySelectorAll(${JSON.stringify(selector)})]
          .find((e) => ${JSON.stringify(text ?? null)} === null || e.textContent.trim() === ${JSON.stringify(text ?? null)});
        if (!element) return null;
        element.scrollIntoView({ block: "center" });
        const { x, y, width, height } = element.getBoundingClientRect();
        return { x: Math.round(x + width / 2), y: Math.round(y + height / 2) };
      })()`),
    `${selector} ${text ?? ""}`,
  );
  await x("xdotool", "mousemove", "--window", id, String(box.x), String(box.y), "click", "1");
}

async function type(selector: string, text: string): Promise<void> {
  await click(selector);
  await x("xdotool", "type", "--delay", "5", text);
}

const clipboard = () => x("xclip", "-o", "-selection", "clipboard");

beforeAll(async () => {
  host = await startHost({ windowManager: true });
  id = await host.windowId();
  await x("xdotool", "windowactivate", "--sync", id);
  await click(".entrytabs button", "Host session");
  await type("input[name=url]", SERVER);
  await type("input[name=key]", "APIdevkey01");
  await type("input[name=secret]", "a project secret of forty bytes, exactly");
  await click("button[type=submit]", "Create private session");
  await click("summary", "Invite teammates");
});
afterAll(async () => {
  await host?.stop();
});

describe("a Copy button", () => {
  it("puts that seat's invitation code on the X clipboard and shows it as copied", async () => {
    const seen: string[] = [];
    for (const [seat, identity] of [
      ["Squad A · Player 2", "seat2"],
      ["Squad B · Radio", "seat1"],
    ]) {
      await click(".passes button", seat);
      const code = await waitFor(async () => {
        const text = await clipboard();
        return text.startsWith(`TV1~${SERVER}~`) && !seen.includes(text) && text;
      }, `${seat}'s code on the clipboard`);
      seen.push(code);
      // "TV1", the server, then the seat's squad, radio and all-players passes.
      const squadPass = code.split("~")[2];
      expect(JSON.parse(Buffer.from(squadPass.split(".")[1], "base64url").toString()).sub).toBe(identity);
      // Its button alone shows the check mark, and no manual copy field came up.
      const checked = await host.evaluate(
        `[...document.querySelectorAll(".passes button")].filter((b) => b.querySelector("svg").getAttribute("class").includes("lucide-check")).map((b) => b.textContent.trim())`,
      );
      expect(checked).toEqual([seat]);
      expect(await host.evaluate(`document.querySelector(".passes textarea") === null`)).toBe(true);
    }
    expect(seen).toHaveLength(2);
  });
});
