import { waitFor, type Host } from "./host-process";

// The host's lobby as its user drives it: the code pasted and reviewed, until the join bar shows.
export async function reviewInvitation(host: Host, code: string): Promise<void> {
  await waitFor(() => host.evaluate<boolean>(`!!document.querySelector("textarea[name=invite]")`), "the lobby");
  await host.evaluate(`(() => {
    const field = document.querySelector("textarea[name=invite]");
    field.value = ${JSON.stringify(code)};
    field.dispatchEvent(new Event("input", { bubbles: true }));
    field.form.requestSubmit();
  })()`);
  await waitFor(
    () => host.evaluate<boolean>(`!!document.querySelector('.join input[placeholder="Display name"]')`),
    "the join bar",
  );
}

// The display name, typed into the join bar.
export async function typeDisplayName(host: Host, name: string): Promise<void> {
  await host.evaluate(`(() => {
    const field = document.querySelector('.join input[placeholder="Display name"]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, ${JSON.stringify(name)});
    field.dispatchEvent(new Event("input", { bubbles: true }));
  })()`);
}
