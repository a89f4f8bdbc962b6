import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MEDIA_FLAGS, launchChromium } from "../../../support/node/chromium";
import { HostStandin, signInvites } from "../../../support/node/host-standin";
import { openTestDocument } from "../../../support/node/pages";

const DESKTOP = "https://desktop.talvane.test";
const SECRET = "0123456789abcdef0123456789abcdef";
const ADDRESS_MESSAGE = "Use a secure LiveKit address such as wss://your-project.livekit.cloud.";
let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium(MEDIA_FLAGS);
});
afterAll(() => browser?.close());

async function lobby(setup?: (context: BrowserContext, page: Page) => Promise<void>): Promise<{ page: Page; host: HostStandin }> {
  const context = await browser.newContext();
  const page = await context.newPage();
  await setup?.(context, page);
  const host = await HostStandin.install(page);
  await openTestDocument(page, DESKTOP);
  await page.waitForSelector(".lobby");
  return { page, host };
}

const panelAlert = (page: Page) => page.locator(".entry [role=alert]").allTextContents();
const secretField = (page: Page) => page.getByLabel("API secret");

async function hostSession(
  page: Page,
  url = "wss://Voice.Example.com:443/",
  key = "  APIkey1 ",
  secret = ` ${SECRET} `,
  hours?: string,
) {
  await page.getByRole("button", { name: "Host session" }).click();
  await page.getByLabel("LiveKit server").fill(url);
  await page.getByLabel("API key").fill(key);
  await secretField(page).fill(secret);
  if (hours) await page.getByLabel("Session length").selectOption(hours);
  await page.getByRole("button", { name: "Create private session" }).click();
}

async function pasteCode(page: Page, seat: number) {
  const code = `TV1~wss://voice.example.com:7443~${signInvites("APIkey1", SECRET)[seat]}`;
  await page.getByLabel("Private invitation").fill(code);
  await page.getByRole("button", { name: "Review invitation" }).click();
}

const inviteButtons = (page: Page) => page.locator(".passes button");

describe("host form", () => {
  it("has completion off and a wss placeholder", async () => {
    const { page } = await lobby();
    await page.getByRole("button", { name: "Host session" }).click();
    expect(await page.getByRole("button", { name: "Host session" }).getAttribute("aria-pressed")).toBe("true");
    expect(await page.locator(".entry form").getAttribute("autocomplete")).toBe("off");
    expect(await page.getByLabel("API key").getAttribute("autocomplete")).toBe("off");
    // The secret is never to be stored: no completion, and the common password managers' own
    // opt-outs, so none offers to save it.
    const optOuts = ["autocomplete", "data-lpignore", "data-1p-ignore", "data-bwignore", "data-form-type"];
    expect(await secretField(page).evaluate((field, names) => names.map((name) => field.getAttribute(name)), optOuts)).toEqual([
      "off",
      "true",
      "true",
      "true",
      "other",
    ]);
    expect(await secretField(page).getAttribute("type")).toBe("password");
    expect(await page.getByLabel("LiveKit server").getAttribute("placeholder")).toMatch(/^wss:\/\//);
    await page.context().close();
  });

  it("sends the trimmed key and the secret as typed, holds seat 0 and offers the other seven in order", async () => {
    const { page, host } = await lobby();
    await hostSession(page);
    await page.waitForSelector(".invite-bar");
    expect(host.of("invites")).toEqual([{ key: "APIkey1", secret: ` ${SECRET} `, hours: 2 }]);
    expect(await page.locator(".invite-bar > span").first().textContent()).toBe("Squad A · Radio · voice.example.com");
    await page.getByText("Invite teammates").click();
    expect(await inviteButtons(page).allTextContents()).toEqual([
      "Squad A · Player 2",
      "Squad A · Player 3",
      "Squad A · Player 4",
      "Squad B · Radio",
      "Squad B · Player 2",
      "Squad B · Player 3",
      "Squad B · Player 4",
    ]);
    expect(await page.locator(".passes > p:first-child").textContent()).toMatch(
      /^Send one code privately to each person\. Reusable until .+\. A shared seat can displace its first player\.$/,
    );
    // The host's own seat: the seat list is gone, its name field and leader options are there.
    expect(await page.getByLabel("Display name").count()).toBe(1);
    expect(await page.getByLabel("Radio", { exact: true }).count()).toBe(1);
    await page.context().close();
  });

  it("makes the codes for the length chosen, and says so when the server could not be asked about the pair", async () => {
    const { page, host } = await lobby();
    await page.route("https://voice.example.com/rtc/validate**", (route) => route.abort("connectionrefused"));
    await hostSession(page, undefined, undefined, undefined, "24");
    await page.waitForSelector(".invite-bar");
    expect(host.of("invites")[0].hours).toBe(24);
    await page.getByText("Invite teammates").click();
    expect(await page.locator(".passes [role=status]").textContent()).toBe(
      "Cannot reach the voice server at wss://voice.example.com to check the key and secret. Check the address before sending codes.",
    );
    // A day from now is another day, so the day is named.
    expect(await page.locator(".passes > p:first-child").textContent()).toMatch(/Reusable until (Mon|Tue|Wed|Thu|Fri|Sat|Sun)\b/);
    await page.context().close();
  });

  it.each([
    ["a bad address", "ws://voice.example.com", () => null, ADDRESS_MESSAGE, 0],
    [
      "a refused key",
      "wss://voice.example.com",
      () => Promise.reject("Check the project API key and secret."),
      "Check the project API key and secret.",
      1,
    ],
    [
      "a result the reader rejects",
      "wss://voice.example.com",
      () => ["x~y~z", "", "", "", "", "", "", ""],
      "Invalid invitation. Ask the host for a fresh copy.",
      1,
    ],
  ])("%s shows its message, saves nothing and empties the secret", async (_, url, invites, message, calls) => {
    const { page, host } = await lobby();
    host.answer("invites", invites);
    await hostSession(page, url);
    await expect.poll(() => panelAlert(page)).toEqual([message]);
    expect(await secretField(page).inputValue()).toBe("");
    expect(await page.getByLabel("API key").inputValue()).toBe("  APIkey1 ");
    expect(host.of("invites").length).toBe(calls);
    expect(await page.locator(".invite-bar").count()).toBe(0);
    await page.getByRole("button", { name: "Join session" }).click();
    expect(await panelAlert(page)).toEqual([]);
    await page.context().close();
  });
});

describe("join form and connected card", () => {
  it("a rejected code shows the reader's message and stays in the field", async () => {
    const { page } = await lobby();
    await page.getByLabel("Private invitation").fill("TV1~wss://voice.example.com~a~b");
    await page.getByRole("button", { name: "Review invitation" }).click();
    expect(await panelAlert(page)).toEqual(["Paste the complete Talvane invitation."]);
    expect(await page.getByLabel("Private invitation").inputValue()).toBe("TV1~wss://voice.example.com~a~b");
    await page.context().close();
  });

  it("a pasted code shows the seat and server with its port, without Invite teammates", async () => {
    const { page } = await lobby();
    await pasteCode(page, 6);
    await page.waitForSelector(".invite-bar");
    expect(await page.locator(".invite-bar > span").first().textContent()).toBe("Squad B · Player 3 · voice.example.com:7443");
    expect(await page.getByText("Invite teammates").count()).toBe(0);
    expect(await page.getByRole("button", { name: "Change session" }).count()).toBe(1);
    await page.context().close();
  });

  it("keeps the keyboard's place: Review invitation hands focus to the display name, Change session to the lobby", async () => {
    const { page } = await lobby();
    const focused = () =>
      page.evaluate(() => document.activeElement?.getAttribute("placeholder") ?? document.activeElement?.textContent ?? "");
    const code = `TV1~wss://voice.example.com:7443~${signInvites("APIkey1", SECRET)[6]}`;
    await page.getByLabel("Private invitation").fill(code);
    await page.getByRole("button", { name: "Review invitation" }).focus();
    await page.keyboard.press("Enter");
    await page.waitForSelector(".invite-bar");
    expect(await focused()).toBe("Display name");
    await page.getByRole("button", { name: "Change session" }).focus();
    await page.keyboard.press("Enter");
    await page.waitForSelector(".lobby");
    expect(await focused()).toBe("Join session");
    await page.context().close();
  });

  it("Change session is hidden while joining or live and leads back to the lobby on the last tab", async () => {
    const { page, host } = await lobby();
    await hostSession(page);
    await page.getByLabel("Display name").fill("Ana");
    const bindings = host.hold("bindings");
    await page.locator(".join button").click();
    await bindings.called;
    expect(await page.getByRole("button", { name: "Change session" }).count()).toBe(0);
    bindings.release(null);
    await expect.poll(() => page.locator(".join .mode").textContent()).toBe("Desktop · Live");
    expect(await page.getByRole("button", { name: "Change session" }).count()).toBe(0);
    await page.locator(".join button").click();
    // The codes made here would be lost: asked first, with the keyboard on the safe answer.
    await page.getByRole("button", { name: "Change session" }).click();
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe("Keep session");
    await page.getByRole("button", { name: "Discard session" }).click();
    await page.waitForSelector(".lobby");
    expect(await page.getByRole("button", { name: "Host session" }).getAttribute("aria-pressed")).toBe("true");
    expect(await page.getByLabel("LiveKit server").inputValue()).toBe("");
    expect(await secretField(page).inputValue()).toBe("");
    // The codes are gone: a pasted code now shows no invitations.
    await page.getByRole("button", { name: "Join session" }).click();
    await pasteCode(page, 2);
    await page.waitForSelector(".invite-bar");
    expect(await page.getByText("Invite teammates").count()).toBe(0);
    await page.context().close();
  });
});

describe("copying invitations", () => {
  const icon = (page: Page, n: number) => inviteButtons(page).nth(n).locator("svg").getAttribute("class");

  it("copies the seat's code and moves the check to the last one copied", async () => {
    const { page } = await lobby(async (context) => {
      await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: DESKTOP });
    });
    await hostSession(page);
    await page.getByText("Invite teammates").click();
    expect(await icon(page, 0)).toContain("lucide-copy");
    await inviteButtons(page).nth(0).click();
    await expect.poll(() => icon(page, 0)).toContain("lucide-check");
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    expect(copied).toMatch(/^TV1~wss:\/\/voice\.example\.com~/);
    const claims = JSON.parse(Buffer.from(copied.split("~")[2].split(".")[1], "base64url").toString());
    expect(claims.sub).toBe("seat2");
    await inviteButtons(page).nth(3).click();
    await expect.poll(() => icon(page, 3)).toContain("lucide-check");
    expect(await icon(page, 0)).toContain("lucide-copy");
    expect(
      JSON.parse(
        Buffer.from(
          (await page.evaluate(() => navigator.clipboard.readText())).split("~")[2].split(".")[1],
          "base64url",
        ).toString(),
      ).sub,
    ).toBe("seat1");
    expect(await page.getByLabel("Copy invitation manually").count()).toBe(0);
    await page.context().close();
  });

  it("a refused clipboard brings up the read-only field, which selects all on focus", async () => {
    const { page } = await lobby(async (_, p) => {
      await p.addInitScript(() => {
        navigator.clipboard.writeText = () => Promise.reject(new DOMException("Write permission denied.", "NotAllowedError"));
      });
    });
    await hostSession(page);
    await page.getByText("Invite teammates").click();
    await inviteButtons(page).nth(4).click();
    const field = page.getByLabel("Copy invitation manually");
    await field.waitFor();
    expect(await field.getAttribute("readonly")).not.toBeNull();
    const code = await field.inputValue();
    expect(JSON.parse(Buffer.from(code.split("~")[2].split(".")[1], "base64url").toString()).sub).toBe("seat5");
    expect(await icon(page, 4)).toContain("lucide-copy");
    expect(await page.locator(".invite-bar [role=alert]").count()).toBe(0);
    await field.focus();
    expect(await field.evaluate((el: HTMLTextAreaElement) => [el.selectionStart, el.selectionEnd])).toEqual([0, code.length]);
    await page.context().close();
  });
});

describe("device picker", () => {
  const devices = [
    { kind: "audioinput", deviceId: "default", label: "Default" },
    { kind: "audioinput", deviceId: "mic-a", label: "" },
    { kind: "audioinput", deviceId: "mic-b", label: "USB Mic" },
    { kind: "audioinput", deviceId: "mic-c", label: "" },
    { kind: "audiooutput", deviceId: "", label: "" },
    { kind: "audiooutput", deviceId: "out-1", label: "" },
    { kind: "videoinput", deviceId: "cam", label: "Camera" },
  ];

  // `noSinkId`: which kinds of thing lose their output choice.
  async function picker(options: { failFirst?: boolean; noSinkId?: "context" | "all" } = {}) {
    const { page } = await lobby(async (_, p) => {
      await p.addInitScript(
        ([list, { failFirst, noSinkId }]) => {
          let calls = 0;
          (window as any).__enumerations = () => calls;
          navigator.mediaDevices.enumerateDevices = async () => {
            calls += 1;
            if (failFirst && calls === 1) throw new DOMException("refused");
            return list as MediaDeviceInfo[];
          };
          if (noSinkId) delete (AudioContext.prototype as any).setSinkId;
          if (noSinkId === "all") delete (HTMLMediaElement.prototype as any).setSinkId;
        },
        [devices, options] as const,
      );
    });
    await pasteCode(page, 3);
    await page.waitForSelector(".join .devices");
    return page;
  }
  const open = (page: Page) => page.locator(".devices summary").click();
  const texts = (page: Page, label: string) => page.getByLabel(label, { exact: true }).locator("option").allTextContents();
  const note = (page: Page) => page.locator(".devices p").textContent();

  it("lists each kind after System default, without default ids, numbering unlabelled devices", async () => {
    const page = await picker();
    expect(await texts(page, "Microphone")).toEqual(["System default"]);
    await open(page);
    await expect.poll(() => texts(page, "Microphone")).toEqual(["System default", "Device 1", "USB Mic", "Device 3"]);
    expect(await texts(page, "Headphones")).toEqual(["System default", "Device 1"]);
    expect(await page.getByLabel("Headphones", { exact: true }).isDisabled()).toBe(false);
    expect(await note(page)).toBe(
      "Some device names appear only after mic permission. If output selection is unavailable, choose headphones in system settings.",
    );
    await page.getByLabel("Microphone", { exact: true }).selectOption("mic-b");
    await page.getByLabel("Headphones", { exact: true }).selectOption("out-1");
    expect(await page.getByLabel("Microphone", { exact: true }).inputValue()).toBe("mic-b");
    await open(page);
    await open(page);
    await expect.poll(() => page.evaluate(() => (window as any).__enumerations())).toBe(2);
    await page.context().close();
  });

  it.each([
    ["a media element's output choice enables it", "context", false],
    ["without any output selection it is disabled", "all", true],
  ] as const)("Headphones list: %s", async (_, noSinkId, disabled) => {
    const page = await picker({ noSinkId });
    await open(page);
    expect(await page.getByLabel("Headphones", { exact: true }).isDisabled()).toBe(disabled);
    expect(await page.getByLabel("Microphone", { exact: true }).isDisabled()).toBe(false);
    await page.context().close();
  });

  it("a failed listing shows its text, which stays after a later listing succeeds", async () => {
    const page = await picker({ failFirst: true });
    await open(page);
    await expect.poll(() => note(page)).toBe("Could not enumerate devices. Use your system defaults.");
    expect(await texts(page, "Microphone")).toEqual(["System default"]);
    await open(page);
    await open(page);
    await expect.poll(() => texts(page, "Microphone")).toHaveLength(4);
    expect(await note(page)).toBe("Could not enumerate devices. Use your system defaults.");
    await page.context().close();
  });

  it("is gone while joining or live", async () => {
    const page = await picker();
    await page.getByLabel("Display name").fill("Jo");
    await page.locator(".join button").click();
    await expect.poll(() => page.locator(".join .mode").textContent()).toBe("Desktop · Live");
    expect(await page.locator(".devices").count()).toBe(0);
    await page.context().close();
  });
});
