import { useEffect, useRef, useState } from "preact/hooks";
import { isModifierCode } from "../../rules/chord";
import type { ConsoleModel } from "../model";
import { shortcutChoices } from "../shortcuts";

const record = "record";

// One talk shortcut: the offered texts, the recorded one in use, and "Record a shortcut…", which
// turns the list into a key that takes the next chord pressed (Escape or leaving it cancels).
export function ShortcutList({ model, index, label }: { model: ConsoleModel; index: 0 | 1; label: string }) {
  const [recording, setRecording] = useState(false);
  // A chord taken or Escape brings the keyboard back to the list; Tab and clicks go where they go.
  const returning = useRef(false);
  const list = useRef<HTMLSelectElement>(null);
  useEffect(() => {
    if (recording || !returning.current) return;
    returning.current = false;
    list.current?.focus();
  }, [recording]);
  const finish = () => {
    returning.current = true;
    setRecording(false);
  };
  const current = model.state.shortcuts[index];
  const { act } = model;
  if (recording) {
    return (
      <label>
        {label}
        <button
          type="button"
          class="recorder"
          aria-label={`${label} shortcut: press the keys`}
          ref={(button) => button?.focus()}
          onBlur={() => setRecording(false)}
          onKeyDown={(e) => {
            // Tab still moves on, which cancels.
            if (e.key === "Tab") return;
            e.preventDefault();
            if (e.repeat) return;
            if (e.key === "Escape") return finish();
            const { code, ctrlKey, altKey, shiftKey, metaKey } = e;
            // Only modifiers so far: wait for the main key.
            if (isModifierCode(code)) return;
            finish();
            void act.recordShortcut(index, { code, ctrlKey, altKey, shiftKey, metaKey });
          }}
        >
          Press keys…
        </button>
      </label>
    );
  }
  const offered: readonly string[] = shortcutChoices;
  return (
    <label>
      {label}
      <select
        ref={list}
        aria-label={label}
        value={current}
        disabled={model.joining}
        onChange={(e) => {
          const value = e.currentTarget.value;
          if (value === record) {
            e.currentTarget.value = current;
            setRecording(true);
          } else act.setShortcut(index, value);
        }}
      >
        {[...offered, ...(offered.includes(current) ? [] : [current])].map((text) => (
          <option key={text} value={text}>
            {text}
          </option>
        ))}
        <option value={record}>Record a shortcut…</option>
      </select>
    </label>
  );
}
