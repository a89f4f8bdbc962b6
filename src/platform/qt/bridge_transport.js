// The bridge's transport on Qt WebEngine: the host's object on a web channel, whose library the
// host puts in below. Its invoke answers through a callback with {ok, value | error} as JSON
// text; host events come as its hostEvent signal with the payload as JSON text.
function connect(receive) {
  const transport = window.qt && window.qt.webChannelTransport;
  if (!transport) return null;

  // @QWEBCHANNEL@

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

  let host = null;
  const channel = new Promise((resolve) => {
    new QWebChannel(marked, (channel) => {
      host = channel.objects.talvane;
      host.hostEvent.connect((event, payload) => receive.event(event, JSON.parse(payload)));
      resolve();
    });
  });
  return {
    opened(then) {
      channel.then(then);
    },
    send(id, name, args, text) {
      host.invoke(name, text, (answer) => receive.answer(id, JSON.parse(answer)));
    },
  };
}
