// The desktop console hosting a session, on a test server that takes any key pair it is asked
// about: the steps a host takes in the host panel.
import type { Page } from "playwright-core";

export const TEST_SERVER = "wss://friday.example.test";

// Answers the pass check the console makes when it creates a session.
export const acceptPairChecks = (page: Page) =>
  page.route("https://friday.example.test/rtc/validate?**", (route) => route.fulfill({ status: 200, body: "success" }));

// Fills the host form with a test key pair and asks for the session.
export async function createSession(page: Page, server = TEST_SERVER): Promise<void> {
  await page.getByLabel("LiveKit server").fill(server);
  await page.getByLabel("API key").fill("APIfriday");
  await page.getByLabel("API secret").fill("0123456789abcdef0123456789abcdef");
  await page.getByRole("button", { name: "Create private session" }).click();
}

// From the lobby to the codes.
export async function hostSession(page: Page): Promise<void> {
  await page.getByRole("button", { name: "Host session" }).click();
  await createSession(page);
  await page.locator(".invite-bar").waitFor();
}
