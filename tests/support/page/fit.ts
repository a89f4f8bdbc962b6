// The window sizes the console is laid out for, from the desktop window's default down to the
// smallest it supports.
export const windowSizes = [
  [1080, 780],
  [760, 780],
  [600, 780],
  [420, 500],
] as const;

// Runs inside a page, passed whole to page.evaluate (or as its source text to the desktop host):
// it must not refer to anything outside itself.

// Every visible control, scrolled into view the way the browser would bring it there: its box
// must lie inside its card, inside every box that clips it and inside the window, and a click
// at its centre must reach it (not the footer over it), and keyboard focus must never leave it
// under a sticky bar. Returns what fails, as text.
export function misplacedControls(): string[] {
  const cards = ".strip, .entry, .passes, .devicepanel, .join, .invite-bar, .session, header, footer";
  const faults: string[] = [];
  const name = (element: Element) =>
    `${element.tagName.toLowerCase()} "${(element.getAttribute("aria-label") ?? element.textContent ?? "").trim().slice(0, 30)}"`;
  const inside = (inner: DOMRect, outer: { left: number; top: number; right: number; bottom: number }) =>
    inner.left >= outer.left - 0.5 &&
    inner.top >= outer.top - 0.5 &&
    inner.right <= outer.right + 0.5 &&
    inner.bottom <= outer.bottom + 0.5;
  const controls = document.querySelectorAll<HTMLElement>("button, input, select, textarea, summary");
  for (const control of controls) {
    const box0 = control.getBoundingClientRect();
    const folded = control.parentElement?.closest("details:not([open])") && control.tagName !== "SUMMARY";
    if (folded || !box0.width || !box0.height || getComputedStyle(control).visibility === "hidden") continue;
    control.scrollIntoView({ block: "center", inline: "nearest" });
    const box = control.getBoundingClientRect();
    const card = control.parentElement?.closest(cards);
    if (card && !inside(box, card.getBoundingClientRect()))
      faults.push(`${name(control)} outside its ${card.className || card.tagName}`);
    if (!inside(box, { left: 0, top: 0, right: innerWidth, bottom: innerHeight })) faults.push(`${name(control)} off screen`);
    for (let up = control.parentElement; up; up = up.parentElement) {
      const css = getComputedStyle(up);
      if (css.overflowX === "visible" && css.overflowY === "visible") continue;
      if (!inside(box, up.getBoundingClientRect())) faults.push(`${name(control)} clipped by ${up.className || up.tagName}`);
    }
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    // The open invitation and device panels float over what lies below them, by design.
    const floating = hit?.closest(".passes, .devicepanel");
    const reached = !hit || control.contains(hit) || (control as HTMLInputElement).labels?.[0]?.contains(hit);
    if (!reached && !(floating && !floating.contains(control)))
      faults.push(`${name(control)} covered by ${hit!.className || hit!.tagName}`);
    // Reached by the keyboard from above and from below, the way focus scrolls it into view
    // (to the nearest edge): no sticky bar may lie over any part of it.
    if (control.matches(":disabled")) continue;
    for (const from of ["top", "bottom"]) {
      for (let up: Element | null = control; up; up = up.parentElement) up.scrollTop = from === "top" ? 0 : up.scrollHeight;
      document.scrollingElement!.scrollTop = from === "top" ? 0 : document.scrollingElement!.scrollHeight;
      control.blur();
      control.focus();
      const seen = control.getBoundingClientRect();
      for (const bar of document.querySelectorAll("header, footer, .join")) {
        if (bar.contains(control) || getComputedStyle(bar).position !== "sticky") continue;
        const over = bar.getBoundingClientRect();
        if (over.top < seen.bottom - 0.5 && over.bottom > seen.top + 0.5 && over.left < seen.right && over.right > seen.left)
          faults.push(`${name(control)} focused from the ${from}, under the ${bar.tagName.toLowerCase()}`);
      }
    }
    control.blur();
  }
  return faults;
}
