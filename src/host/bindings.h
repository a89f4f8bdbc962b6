#pragma once
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/shortcuts.h"

namespace talvane {

// The host's managed state: whether the mouse side buttons talk. Shared with the poller.
struct Mouse {
  std::shared_ptr<std::atomic<bool>> enabled = std::make_shared<std::atomic<bool>>(false);
};

// The `bindings` command: registers the two talk shortcuts (or none, for an empty list)
// and switches the side buttons. nullopt on success, else the failure text.
std::optional<std::string> bindings(platform::ShortcutService& shortcuts,
                                    const std::shared_ptr<platform::EventSink>& events, Mouse& mouse_state,
                                    const std::vector<std::string>& keys, bool mouse);

}  // namespace talvane
