// Injected by the host into every page; defines the invoke bridge only in its own origin.
(function () {
  "use strict";
  if (location.origin !== "@ORIGIN@") return;
  const transport = window.qt && window.qt.webChannelTransport;
  if (!transport) return;

  @QWEBCHANNEL@

  const host = new Promise((resolve) => {
    new QWebChannel(transport, (channel) => resolve(channel.objects.talvane));
  });
  const listeners = new Map();
  let nextId = 1;

  host.then((bridge) =>
    bridge.hostEvent.connect((event, payload) => {
      const handlers = listeners.get(event);
      if (!handlers) return;
      const value = JSON.parse(payload);
      for (const [id, handler] of [...handlers]) handler({ event, id, payload: value });
    }),
  );

  function invoke(name, args) {
    return host.then(
      (bridge) =>
        new Promise((resolve, reject) => {
          bridge.invoke(String(name), JSON.stringify(args === undefined ? {} : args), (text) => {
            const answer = JSON.parse(text);
            if (answer.ok) resolve(answer.value);
            else reject(answer.error);
          });
        }),
    );
  }

  function listen(event, handler) {
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    const unlisten = () => {
      const handlers = listeners.get(event);
      if (handlers) handlers.delete(id);
    };
    return host.then(() => unlisten);
  }

  Object.defineProperty(window, "__TALVANE__", {
    value: Object.freeze({ invoke, listen }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
