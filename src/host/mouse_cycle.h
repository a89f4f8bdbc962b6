#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/events.h"
#include "platform/side_buttons.h"

namespace talvane {

// One step of the side-button poller, kept apart from the thread so it can be driven
// cycle by cycle. The mask is sampled, never queued.
class MouseCycle {
 public:
  static constexpr std::chrono::milliseconds idle_sleep{50};
  static constexpr std::chrono::milliseconds active_sleep{10};

  MouseCycle(platform::EventSink& events, const std::atomic<bool>& enabled, platform::SideButtons& buttons)
      : events_(events), enabled_(enabled), buttons_(buttons) {}

  // Runs one cycle and answers how long to sleep before the next.
  std::chrono::milliseconds run();

 private:
  platform::EventSink& events_;
  const std::atomic<bool>& enabled_;
  platform::SideButtons& buttons_;
  bool was_on_ = false;
  std::uint8_t mask_ = 0;
};

}  // namespace talvane
