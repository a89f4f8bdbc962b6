import { useEffect, useRef, useState } from "preact/hooks";
import { isModifierCode, type KeyPress } from "../../rules/chord";
import type { ConsoleModel } from "../model";
import { shortcutChoices, toggleLabels } from "../shortcuts";

const record = "record";
const none = "none";

interface ChordListProps {
  label: string;
  current: string | null;
  disabled: boolean;
  // Offers "None" first, for a shortcut that may be left unset.
  optional?: boolean;
  choose(text: string | null): void;
  record(press: KeyPress): void;
}

// One shortcut: the offered texts, the recorded one in use, and "Record a shortcut…", which turns
// the list into a key that takes the next chord pressed (Escape or leaving it cancels).
function ChordList({ label, current, disabled, optional = false, choose, record: recorded }: ChordListProps) {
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
  const offered: readonly string[] = shortcutChoices;
  const value = current ?? none;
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
            if (e.key === "Escape") return finish();
            const { code, ctrlKey, altKey, shiftKey, metaKey } = e;
            // Only modifiers so far: wait for the main key.
            if (isModifierCode(code)) return;
            finish();
            recorded({ code, ctrlKey, altKey, shiftKey, metaKey });
          }}
        >
          Press keys…
        </button>
      )}
      <select
        ref={list}
        aria-label={label}
        aria-hidden={recording || undefined}
        value={value}
        disabled={disabled}
        onChange={(e) => {
          const chosen = e.currentTarget.value;
          if (chosen === record) {
            e.currentTarget.value = value;
            setRecording(true);
          } else choose(chosen === none ? null : chosen);
        }}
      >
        {optional && <option value={none}>None</option>}
        {[...offered, ...(current === null || offered.includes(current) ? [] : [current])].map((text) => (
          <option key={text} value={text}>
            {text}
          </option>
        ))}
        <option value={record}>Record a shortcut…</option>
      </select>
    </label>
  );
}

// One talk shortcut of a radio operator.
export function ShortcutList({ model, index, label }: { model: ConsoleModel; index: 0 | 1; label: string }) {
  const { act } = model;
  return (
    <ChordList
      label={label}
      current={model.state.shortcuts[index]}
      disabled={model.joining}
      choose={(text) => text && act.setShortcut(index, text)}
      record={(press) => void act.recordShortcut(index, press)}
    />
  );
}

// The mute and deafen shortcuts, none until chosen; any seat may have them. They are bound when
// the console joins, so they are chosen before.
export function ToggleShortcuts({ model }: { model: ConsoleModel }) {
  const { act, live, joining } = model;
  return (
    <>
      {toggleLabels.map((label, index) => (
        <ChordList
          key={label}
          label={label}
          current={model.state.toggles[index]}
          disabled={live || joining}
          optional
          choose={(text) => act.setToggle(index as 0 | 1, text)}
          record={(press) => void act.recordToggle(index as 0 | 1, press)}
        />
      ))}
    </>
  );
}

// The squad's push-to-talk shortcut, none until chosen; any seat may have one. Like the mute and
// deafen shortcuts it is bound when the console joins.
export function SquadShortcut({ model }: { model: ConsoleModel }) {
  const { act, live, joining } = model;
  return (
    <ChordList
      label="Squad talk key"
      current={model.state.voice.squadKey}
      disabled={live || joining}
      optional
      choose={(squadKey) => act.setVoice({ squadKey })}
      record={(press) => void act.recordSquadKey(press)}
    />
  );
}
