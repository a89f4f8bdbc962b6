// The bridge's transport on WebView2: calls and host events travel as web messages, {id, name,
// args} out, {id, ok, value | error} or {event, payload} back.
function connect(receive) {
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return null;
  webview.addEventListener("message", (message) => {
    const data = message.data;
    if (!data || typeof data !== "object") return;
    if (typeof data.id === "number") receive.answer(data.id, data);
    else if (typeof data.event === "string") receive.event(data.event, data.payload);
  });
  return {
    opened(then) {
      then();
    },
    send(id, name, args) {
      webview.postMessage({ id, name, args });
    },
  };
}
