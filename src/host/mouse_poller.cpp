#include "host/mouse_poller.h"

#include <thread>

#include "host/mouse_cycle.h"

namespace talvane {

void start_mouse_poller(std::shared_ptr<platform::EventSink> events, std::shared_ptr<std::atomic<bool>> enabled,
                        std::unique_ptr<platform::SideButtons> buttons) {
  // Detached: it runs until the process ends and never holds it open.
  std::thread([events = std::move(events), enabled = std::move(enabled), buttons = std::move(buttons)] {
    MouseCycle cycle(*events, *enabled, *buttons);
    for (;;) std::this_thread::sleep_for(cycle.run());
  }).detach();
}

}  // namespace talvane
