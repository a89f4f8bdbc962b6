import { useLayoutEffect, useMemo, useReducer } from "preact/hooks";
import { JoinPanel } from "./views/JoinPanel";
import { ConsoleController } from "./controller";
import { buildModel } from "./derive";
import { JoinBar } from "./views/JoinBar";
import { detectModes } from "./modes";
import { ConsoleView } from "./views/ConsoleView";
import { Footer } from "./views/Footer";
import { Header } from "./views/Header";
import { SideColumn } from "./views/SideColumn";
import { Strips } from "./views/Strips";

// The root: owns the console state (through its controller) and lays out the two shells.
export function App() {
  const controller = useMemo(() => new ConsoleController(detectModes()), []);
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  useLayoutEffect(() => {
    const unsubscribe = controller.subscribe(() => rerender(undefined));
    const stop = controller.start();
    return () => {
      unsubscribe();
      stop();
    };
  }, [controller]);

  const model = buildModel(controller);
  const { invitationMode, access, view } = model.state;
  const preJoin = invitationMode === null || (invitationMode && access === null);
  const joinBar = !preJoin && model.modes.connectable;
  // One tree for both shells, so the join panel keeps its tab and copy state across them.
  return (
    <div class={`shell ${preJoin ? "Console" : view}${joinBar ? " joined-bar" : ""}`}>
      <Header model={model} preJoin={preJoin} />
      {invitationMode && <JoinPanel model={model} />}
      {!preJoin && (
        <>
          {joinBar && <JoinBar model={model} />}
          <div class="body">
            <SideColumn model={model} />
            {view === "Console" ? <ConsoleView model={model} /> : <Strips model={model} />}
          </div>
          <Footer model={model} />
        </>
      )}
    </div>
  );
}
