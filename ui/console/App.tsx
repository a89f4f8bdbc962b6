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
  const c = useMemo(() => new ConsoleController(detectModes()), []);
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  useLayoutEffect(() => {
    const unsubscribe = c.subscribe(() => rerender(undefined));
    const stop = c.start();
    return () => {
      unsubscribe();
      stop();
    };
  }, [c]);

  const { invitationMode, access, hostCodes, status, view } = c.state;
  const model = buildModel(c);
  const preJoin = invitationMode === null || (invitationMode && access === null);
  const joinBar = !preJoin && c.modes.connectable;
  // One tree for both shells, so the join panel keeps its tab and copy state across them.
  return (
    <div class={`shell ${preJoin ? "Console" : view}${joinBar ? " joined-bar" : ""}`}>
      <Header model={model} preJoin={preJoin} />
      {invitationMode && (
        <JoinPanel
          access={access}
          onReady={c.onReady}
          hostCodes={hostCodes}
          saveCodes={c.saveCodes}
          online={status !== "Offline"}
        />
      )}
      {!preJoin && (
        <>
          {joinBar && <JoinBar c={c} />}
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
