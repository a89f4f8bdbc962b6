import { inHost } from "../host";
import { labOrigin } from "../lab";

export interface Modes {
  inHost: boolean;
  connectable: boolean;
  demo: boolean;
}

// Decided once when the document loads.
export function detectModes(): Modes {
  const connectable = inHost || location.origin === labOrigin;
  return { inHost, connectable, demo: !connectable };
}
