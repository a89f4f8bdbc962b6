import { render } from "preact";
import { inHost } from "../host/bridge";
import { App } from "./App";

render(<App />, document.getElementById("root")!);

// The desktop build carries its own end-to-end check; the host decides whether it runs.
if (inHost) void import("../host/self-test").then(({ nativeCheck }) => nativeCheck());
