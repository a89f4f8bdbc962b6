import "../../style/console.css";
import type { ConsoleModel, View } from "../model";
import { Icon, type IconName } from "../../common/icons";
import { Logo } from "./Logo";

const views: [View, IconName][] = [
  ["Console", "panels-top-left"],
  ["Mixer", "sliders-vertical"],
  ["Compact", "minimize-2"],
];

function Navigation({ model }: { model: ConsoleModel }) {
  if (model.state.view === "Compact") {
    return (
      <nav aria-label="View">
        <button type="button" onClick={() => model.act.setView("Console")}>
          <Icon name="maximize-2" />
          Expand
        </button>
      </nav>
    );
  }
  return (
    <nav aria-label="View">
      {views.map(([view, icon]) => (
        <button type="button" key={view} aria-pressed={model.state.view === view} onClick={() => model.act.setView(view)}>
          <Icon name={icon} />
          {view}
        </button>
      ))}
    </nav>
  );
}

export function Header({ model, preJoin }: { model: ConsoleModel; preJoin?: boolean }) {
  return (
    <header>
      <div class="brand">
        <Logo />
        Talvane
      </div>
      {preJoin ? <span class="pilot">PRIVATE PILOT</span> : <Navigation model={model} />}
      {model.modes.demo && <span class="demo">Demo</span>}
    </header>
  );
}
