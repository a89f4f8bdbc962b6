import { useState } from "preact/hooks";
import { isModifierCode } from "../../rules/chord";
import type { ConsoleModel } from "../model";
import { shortcutChoices } from "../shortcuts";

const record = "record";

// One talk shortcut: the offered texts, the recorded one in use, and "Record a shortcut…", which
// turns the list into a key that takes the next chord pressed (Escape or leaving it cancels).
export function ShortcutList({ model, index, label }: { model: ConsoleModel; index: 0 | 1; label: string }) {
  const [recording, setRecording] = useState(false);
  const current = model.state.shortcuts[index];
  const { act } = model;
  const offered: readonly string[] = shortcutChoices;
  // While recording, the key lies over the list, which keeps its place and size but cannot be
  // reached, so nothing around it moves.
  return (
    <label class={recording ? "recording" : undefined}>
      {label}
      {recording && (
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
            if (e.key === "Escape") return setRecording(false);
            const { code, ctrlKey, altKey, shiftKey, metaKey } = e;
            // Only modifiers so far: wait for the main key.
            if (isModifierCode(code)) return;
            setRecording(false);
            void act.recordShortcut(index, { code, ctrlKey, altKey, shiftKey, metaKey });
          }}
        >
          Press keys…
        </button>
      )}
      <select
        aria-label={label}
        aria-hidden={recording || undefined}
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
