#include "host/mouse_cycle.h"

#include <nlohmann/json.hpp>

namespace talvane {

std::chrono::milliseconds MouseCycle::run() {
  const bool was_on = was_on_;
  was_on_ = enabled_.load(std::memory_order_relaxed);
  if (!was_on_) return idle_sleep;

  const std::uint8_t mask = buttons_.mask();
  // The first cycle after switching on only takes the reference: a button already held is not news.
  if (was_on && mask != mask_) events_.emit("talk-mouse", mask);
  mask_ = mask;
  return active_sleep;
}

}  // namespace talvane
