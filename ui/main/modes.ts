import { inHost } from "../host";

export interface Modes {
  inHost: boolean;
  connectable: boolean;
  demo: boolean;
}

export const labOrigin = "http://127.0.0.1:17883";

// Decided once when the document loads.
export function detectModes(): Modes {
  const connectable = inHost || location.origin === labOrigin;
  return { inHost, connectable, demo: !connectable };
}
