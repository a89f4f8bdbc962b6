// Injected by the host into every page; defines the invoke bridge only in its own origin.
(function () {
  "use strict";
  if (location.origin !== "@ORIGIN@") return;
  const transport = window.qt && window.qt.webChannelTransport;
  if (!transport) return;

  @QWEBCHANNEL@

  // Answers belong to the document that asked. The channel numbers its calls from 0 in every
  // document, and the host answers into whichever document the window shows by then: so every
  // call carries this document's own mark, and an answer without it (one for a document that is
  // gone) is dropped.
  const mark = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(36)).join("") + ":";
  const RESPONSE = 10;
  const marked = {
    onmessage: null,
    send(text) {
      const message = JSON.parse(text);
      if (message.id !== undefined) message.id = mark + message.id;
      transport.send(JSON.stringify(message));
    },
  };
  transport.onmessage = (event) => {
    const message = typeof event.data === "string" ? JSON.parse(event.data) : event.data;
    if (message.type === RESPONSE) {
      if (typeof message.id !== "string" || !message.id.startsWith(mark)) return;
      message.id = Number(message.id.slice(mark.length));
    }
    if (marked.onmessage) marked.onmessage({ data: message });
  };

  const host = new Promise((resolve) => {
    new QWebChannel(marked, (channel) => resolve(channel.objects.talvane));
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

  // The host answers on its window's thread. A document calling faster than that would pile
  // calls up there without end, and everything the window does (a reload too) would wait behind
  // them: so only a few calls are with the host at a time, the rest wait here, in order.
  const WITH_HOST = 16;
  let withHost = 0;
  let waiting = [];
  let next = 0;

  function pass(bridge) {
    while (withHost < WITH_HOST && next < waiting.length) {
      const { name, args, resolve, reject } = waiting[next];
      waiting[next++] = undefined;
      withHost++;
      bridge.invoke(name, args, (text) => {
        withHost--;
        pass(bridge);
        const answer = JSON.parse(text);
        if (answer.ok) resolve(answer.value);
        else reject(answer.error);
      });
    }
    if (next === waiting.length) {
      waiting = [];
      next = 0;
    }
  }

  function invoke(name, args) {
    return host.then(
      (bridge) =>
        new Promise((resolve, reject) => {
          waiting.push({ name: String(name), args: JSON.stringify(args === undefined ? {} : args), resolve, reject });
          pass(bridge);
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
    value: Object.freeze({ invoke, listen, facts: Object.freeze(@FACTS@) }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
