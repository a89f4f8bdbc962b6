// The local lab's two addresses on this machine.

// The seat service, which also serves the browser client from this origin.
export const labOrigin = "http://127.0.0.1:17883";

// The lab's room server.
export const labRoomServer = "ws://127.0.0.1:17880";
