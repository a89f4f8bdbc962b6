#pragma once
#include <cstdint>
#include <memory>

namespace talvane::platform {

// The mouse side buttons: bit 1 while the first is down, bit 2 while the second is down.
class SideButtons {
 public:
  virtual ~SideButtons() = default;
  virtual std::uint8_t mask() = 0;
};

// The side-button source for the poller thread, on a connection of its own; nullptr where the
// desktop shows programs in the background no mouse buttons.
std::unique_ptr<SideButtons> make_side_buttons();

}  // namespace talvane::platform
