import type { ConsoleModel } from "../model";

// Per talk shortcut of the desktop: whether the game in front gets the key too. Chosen before
// joining; the host binds the keys when the console joins.
export function PassThrough({ model }: { model: ConsoleModel }) {
  const { talk, shortcuts } = model.state;
  const { act, live, joining } = model;
  return (
    <>
      {(["Radio", "All"] as const).map((label, index) => (
        <fieldset key={label} class="pass-through">
          <legend>
            {label} · {shortcuts[index]}
          </legend>
          <label>
            <input
              type="checkbox"
              checked={talk.passThrough[index]}
              disabled={live || joining}
              onChange={(e) => {
                const passThrough: [boolean, boolean] = [...talk.passThrough];
                passThrough[index] = e.currentTarget.checked;
                act.setTalkSettings({ passThrough });
              }}
            />
            Also let the game see this key
          </label>
        </fieldset>
      ))}
    </>
  );
}
