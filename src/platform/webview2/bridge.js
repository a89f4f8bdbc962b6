// Injected by the host into every page; defines the invoke bridge only in its own origin, in the
// top frame. Calls and host events travel as web messages: {id, name, args} out, {id, ok, value |
// error} or {event, payload} back.
(function () {
  "use strict";
  if (location.origin !== "%TALVANE_ORIGIN%" || window !== window.top) return;
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;

  const calls = new Map();
  const listeners = new Map();
  let nextCall = 1;
  let nextListener = 1;

  webview.addEventListener("message", (message) => {
    const data = message.data;
    if (!data || typeof data !== "object") return;
    if (typeof data.id === "number") {
      const call = calls.get(data.id);
      if (!call) return;
      calls.delete(data.id);
      if (data.ok) call.resolve(data.value);
      else call.reject(data.error);
    } else if (typeof data.event === "string") {
      const handlers = listeners.get(data.event);
      if (!handlers) return;
      for (const [id, handler] of [...handlers]) handler({ event: data.event, id, payload: data.payload });
    }
  });

  function invoke(name, args) {
    return new Promise((resolve, reject) => {
      const id = nextCall++;
      calls.set(id, { resolve, reject });
      webview.postMessage({ id, name: String(name), args: args === undefined ? {} : args });
    });
  }

  function listen(event, handler) {
    const id = nextListener++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    const unlisten = () => {
      const handlers = listeners.get(event);
      if (handlers) handlers.delete(id);
    };
    return Promise.resolve(unlisten);
  }

  Object.defineProperty(window, "__TALVANE__", {
    value: Object.freeze({ invoke, listen, facts: Object.freeze(%TALVANE_FACTS%) }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
