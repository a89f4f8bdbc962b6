import { render } from "preact";

function App() {
  return <p>Talvane</p>;
}

render(<App />, document.getElementById("root")!);
