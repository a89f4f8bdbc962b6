// The views over the App's own controller and model, with the console state open to the test:
// a test sets any state (a session record no demo can produce, say) through window.patch.
import { render } from "preact";
import { useLayoutEffect, useReducer } from "preact/hooks";
import { ConsoleController } from "../../../ui/console/controller";
import { buildModel } from "../../../ui/console/derive";
import type { AppState } from "../../../ui/console/model";
import { ConsoleView, Footer, Header, SideColumn, Strips } from "../../../ui/console/views";

export interface Scenario {
  // "browser": connectable as the local browser client, never joined unless the state says so.
  mode: "demo" | "browser";
  state?: Partial<AppState>;
}

type Patch = (state: Partial<AppState>) => void;

const scenario = (window as unknown as { scenario: Scenario }).scenario;
const connectable = scenario.mode === "browser";
const controller = new ConsoleController({ inHost: false, connectable, demo: !connectable, wayland: false });
controller.state = { ...controller.state, ...scenario.state };

function Harness() {
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  useLayoutEffect(() => {
    const unsubscribe = controller.subscribe(() => rerender(undefined));
    const stop = controller.start();
    (window as unknown as { patch: Patch }).patch = (state) => {
      controller.state = { ...controller.state, ...state };
      rerender(undefined);
    };
    return () => {
      unsubscribe();
      stop();
    };
  }, []);
  const model = buildModel(controller);
  return (
    <div class={`shell ${model.state.view}`}>
      <Header model={model} />
      <div class="body">
        <SideColumn model={model} />
        {model.state.view === "Console" ? <ConsoleView model={model} /> : <Strips model={model} />}
      </div>
      <Footer model={model} />
    </div>
  );
}

render(<Harness />, document.getElementById("root")!);
