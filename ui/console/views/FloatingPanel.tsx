import type { ComponentChildren } from "preact";
import { useEffect, useRef } from "preact/hooks";
import type { ConsoleModel, Panel } from "../model";

const focusable = "a[href], button, input, select, textarea, summary, [tabindex]";

// A section whose content floats over the page. One is open at a time; Escape, or a press
// anywhere outside it, closes it, and the keyboard goes back to its title.
export function FloatingPanel({
  model,
  name,
  title,
  class: className,
  children,
}: {
  model: ConsoleModel;
  name: Panel;
  title: string;
  class?: string;
  children: ComponentChildren;
}) {
  const open = model.state.panel === name;
  const { act } = model;
  const box = useRef<HTMLDetailsElement>(null);
  // Gone from the page (the picker while joining), the panel is closed, not left open unseen.
  useEffect(() => () => act.closePanel(name), [act, name]);
  useEffect(() => {
    if (!open) return;
    const back = () => box.current?.querySelector("summary")?.focus({ preventScroll: true });
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      e.preventDefault();
      act.closePanel(name);
      back();
    };
    const press = (e: MouseEvent) => {
      const target = e.target as Element | null;
      if (!target || box.current?.contains(target)) return;
      act.closePanel(name);
      // A press on something that takes the keyboard gives it the keyboard; anywhere else the
      // keyboard goes back to the panel's title rather than to nowhere.
      if (!target.closest(focusable)) {
        e.preventDefault();
        back();
      }
    };
    document.addEventListener("keydown", key);
    document.addEventListener("mousedown", press, true);
    return () => {
      document.removeEventListener("keydown", key);
      document.removeEventListener("mousedown", press, true);
    };
  }, [open, act, name]);
  return (
    <details
      class={className}
      ref={box}
      open={open}
      onToggle={(e) => {
        const now = e.currentTarget.open;
        if (now !== open) (now ? act.openPanel : act.closePanel).call(act, name);
      }}
    >
      <summary>{title}</summary>
      {children}
    </details>
  );
}
