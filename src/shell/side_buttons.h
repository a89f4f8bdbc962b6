#pragma once
#include <cstdint>

namespace talvane::shell {

// The mouse side buttons: bit 1 while the first is down, bit 2 while the second is down.
class SideButtons {
 public:
  virtual ~SideButtons() = default;
  virtual std::uint8_t mask() = 0;
};

}  // namespace talvane::shell
