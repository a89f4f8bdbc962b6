// Injected by the host into every page; defines the invoke bridge window.__TALVANE__ only in the
// top frame of its own origin. The platform's transport, put in below by the build, carries the
// calls to the host and brings back the answers and the host events:
//   connect(receive) gives null when the page has no channel to the host, else
//   { opened(then), send(id, name, args, text) }: opened calls `then` once calls can be sent;
//   send hands one call to the host, its arguments as given and as JSON text; the transport
//   reports receive.answer(id, { ok, value | error }) and receive.event(name, payload).
(function () {
  "use strict";
  if (location.origin !== "@ORIGIN@" || window !== window.top) return;

  // @TRANSPORT@

  // The host refuses longer argument texts itself; refused here, such a call costs the window's
  // thread nothing, and the document sees the same refusal.
  const LONGEST_ARGUMENTS = Number("@LONGEST_ARGUMENTS@");
  // How much of a name a refusal repeats, in UTF-8 bytes, as the host quotes it.
  const SHOWN_PREFIX = Number("@SHOWN_PREFIX@");

  // The name as a refusal quotes it: whole when short, else its first SHOWN_PREFIX bytes of
  // UTF-8 (never cutting a character short) and an ellipsis.
  function shown(text) {
    // Every UTF-16 unit takes at least one byte, so one unit past the limit shows whether the
    // whole text is longer than it.
    const bytes = new TextEncoder().encode(text.slice(0, SHOWN_PREFIX + 1));
    if (bytes.length <= SHOWN_PREFIX) return new TextDecoder().decode(bytes);
    let end = SHOWN_PREFIX;
    while (end > 0 && (bytes[end] & 0xc0) === 0x80) end--;
    return new TextDecoder().decode(bytes.subarray(0, end)) + "\u2026";
  }

  // Whether the text members of a plain argument record alone make its JSON text too long: each
  // is written whole and quoted, so a huge one is refused before it is serialised.
  function tooLong(args) {
    const prototype = args !== null && typeof args === "object" ? Object.getPrototypeOf(args) : undefined;
    if ((prototype !== Object.prototype && prototype !== null) || typeof args.toJSON === "function") return false;
    let length = 0;
    for (const value of Object.values(args)) if (typeof value === "string") length += value.length + 2;
    return length > LONGEST_ARGUMENTS;
  }

  // The host answers on its window's thread. A document calling faster than that would pile
  // calls up there without end, and everything the window does (a reload too) would wait behind
  // them: so only a few calls are with the host at a time, the rest wait here, in order.
  const WITH_HOST = 16;
  const withHost = new Map();
  let waiting = [];
  let next = 0;
  let connected = false;
  let nextCall = 1;

  const listeners = new Map();
  let nextListener = 1;

  const transport = connect({
    answer(id, answer) {
      const call = withHost.get(id);
      if (!call) return;
      withHost.delete(id);
      pass();
      if (answer.ok) call.resolve(answer.value);
      else call.reject(answer.error);
    },
    event(event, payload) {
      const handlers = listeners.get(event);
      if (!handlers) return;
      for (const [id, handler] of [...handlers]) handler({ event, id, payload });
    },
  });
  if (!transport) return;
  const ready = new Promise((resolve) =>
    transport.opened(() => {
      connected = true;
      pass();
      resolve();
    }),
  );

  function pass() {
    while (connected && withHost.size < WITH_HOST && next < waiting.length) {
      const call = waiting[next];
      waiting[next++] = undefined;
      withHost.set(call.id, call);
      transport.send(call.id, call.name, call.args, call.text);
    }
    if (next === waiting.length) {
      waiting = [];
      next = 0;
    }
  }

  function invoke(name, args) {
    return new Promise((resolve, reject) => {
      const command = String(name);
      const given = args === undefined ? {} : args;
      const text = tooLong(given) ? null : JSON.stringify(given);
      if (text === null || (text !== undefined && text.length > LONGEST_ARGUMENTS)) {
        reject(`invalid args for command \`${shown(command)}\`: the arguments are longer than ${LONGEST_ARGUMENTS} characters`);
        return;
      }
      waiting.push({ id: nextCall++, name: command, args: given, text, resolve, reject });
      pass();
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
    return ready.then(() => unlisten);
  }

  Object.defineProperty(window, "__TALVANE__", {
    value: Object.freeze({ invoke, listen, facts: Object.freeze(@FACTS@) }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
