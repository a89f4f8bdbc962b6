#pragma once
#include <cstdint>
#include <memory>

#include "platform/shortcuts.h"

namespace talvane::platform {

// The mouse side buttons: bit 1 while the first is down, bit 2 while the second is down.
class SideButtons {
 public:
  virtual ~SideButtons() = default;
  virtual std::uint8_t mask() = 0;
  // Called instead of mask() on every cycle while the side buttons are off: a source that follows
  // button events stops following them until mask() is asked for again.
  virtual void idle() {}
  // Who to tell when the connection is lost; the mask stays 0 from then on. A source
  // without a connection that can be lost never calls it.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): the handler is a sink; overrides keep it.
  virtual void on_connection_lost(ConnectionLost) {}
};

// The side-button source for the poller thread, on a connection of its own; nullptr where the
// desktop shows programs in the background no mouse buttons.
std::unique_ptr<SideButtons> make_side_buttons();

}  // namespace talvane::platform
