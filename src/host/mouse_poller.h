#pragma once
#include <atomic>
#include <memory>

#include "platform/events.h"
#include "platform/side_buttons.h"

namespace talvane {

// Starts the detached side-button poller: it emits `talk-mouse` on every change of the
// button mask while the flag is on, and never holds the process open.
// Throws std::system_error when the thread cannot be started.
void start_mouse_poller(std::shared_ptr<platform::EventSink> events, std::shared_ptr<std::atomic<bool>> enabled,
                        std::unique_ptr<platform::SideButtons> buttons);

}  // namespace talvane
