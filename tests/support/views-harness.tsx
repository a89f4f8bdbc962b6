// The views over the App's own controller and model, with the console state open to the test:
// a test sets any state (a session record no demo can produce, say) through window.patch.
import { render } from "preact";
import { useLayoutEffect, useReducer } from "preact/hooks";
import { ConsoleController, type AppState } from "../../ui/console/controller";
import { buildModel } from "../../ui/console/derive";
import { ConsoleView, Footer, Header, SideColumn, Strips } from "../../ui/console/views";

export interface Scenario {
  // "browser": connectable as the local browser client, never joined unless the state says so.
  mode: "demo" | "browser";
  state?: Partial<AppState>;
}

type Patch = (state: Partial<AppState>) => void;

const scenario = (window as unknown as { scenario: Scenario }).scenario;
const connectable = scenario.mode === "browser";
const c = new ConsoleController({ inHost: false, connectable, demo: !connectable });
c.state = { ...c.state, ...scenario.state };

function Harness() {
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  useLayoutEffect(() => {
    const unsubscribe = c.subscribe(() => rerender(undefined));
    const stop = c.start();
    (window as unknown as { patch: Patch }).patch = (state) => {
      c.state = { ...c.state, ...state };
      rerender(undefined);
    };
    return () => {
      unsubscribe();
      stop();
    };
  }, []);
  const model = buildModel(c);
  return (
    <div class={`shell ${model.view}`}>
      <Header model={model} />
      <div class="body">
        <SideColumn model={model} />
        {model.view === "Console" ? <ConsoleView model={model} /> : <Strips model={model} />}
      </div>
      <Footer model={model} />
    </div>
  );
}

render(<Harness />, document.getElementById("root")!);
