import { inHost, onWayland } from "../host/bridge";
import { labOrigin } from "../rules/lab-addresses";

export interface Modes {
  inHost: boolean;
  connectable: boolean;
  demo: boolean;
  // The host says its desktop is Wayland.
  wayland: boolean;
}

// Decided once when the document loads.
export function detectModes(): Modes {
  const connectable = inHost || location.origin === labOrigin;
  return { inHost, connectable, demo: !connectable, wayland: onWayland };
}
