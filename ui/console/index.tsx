import { render } from "preact";
import { inHost } from "../host/bridge";
import { prepareRooms } from "../voice/room";
import { App } from "./App";
import { detectModes } from "./modes";

render(<App />, document.getElementById("root")!);

// The desktop build carries its own end-to-end check; the host decides whether it runs.
if (inHost) void import("../host/self-test").then(({ nativeCheck }) => nativeCheck());

// The room client is got ready once the console has been painted, so that joining does not wait
// for it; the demo never joins.
if (detectModes().connectable) requestIdleCallback(() => void prepareRooms(), { timeout: 1000 });
