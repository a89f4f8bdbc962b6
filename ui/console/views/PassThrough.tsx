import type { ConsoleModel } from "../model";

interface BoxProps {
  legend: string;
  checked: boolean;
  disabled: boolean;
  change(checked: boolean): void;
}

function PassThroughBox({ legend, checked, disabled, change }: BoxProps) {
  return (
    <fieldset class="pass-through">
      <legend>{legend}</legend>
      <label>
        <input type="checkbox" checked={checked} disabled={disabled} onChange={(e) => change(e.currentTarget.checked)} />
        Also let the game see this key
      </label>
    </fieldset>
  );
}

// Per talk shortcut of the desktop: whether the game in front gets the key too. Chosen before
// joining; the host binds the keys when the console joins.
export function PassThrough({ model }: { model: ConsoleModel }) {
  const { talk, shortcuts } = model.state;
  const { act, live, joining } = model;
  return (
    <>
      {(["Radio", "All"] as const).map((label, index) => (
        <PassThroughBox
          key={label}
          legend={`${label} · ${shortcuts[index]}`}
          checked={talk.passThrough[index]}
          disabled={live || joining}
          change={(checked) => {
            const passThrough: [boolean, boolean] = [...talk.passThrough];
            passThrough[index] = checked;
            act.setTalkSettings({ passThrough });
          }}
        />
      ))}
    </>
  );
}

// The same for the squad's push-to-talk shortcut, once one is chosen.
export function SquadPassThrough({ model }: { model: ConsoleModel }) {
  const { squadKey, squadPass } = model.state.voice;
  if (!squadKey) return null;
  return (
    <PassThroughBox
      legend={`Squad · ${squadKey}`}
      checked={squadPass}
      disabled={model.live || model.joining}
      change={(checked) => model.act.setVoice({ squadPass: checked })}
    />
  );
}
