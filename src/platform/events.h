#pragma once
#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace talvane::platform {

// Sends host events to the document's listeners. Callable from any thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // False when the event could not be handed to the window shell.
  virtual bool emit(std::string_view event, const nlohmann::json& payload) = 0;
  // Hands every event emitted so far to the document before it returns, so that a command
  // can keep the events it made stale ahead of its answer. The window shell's main thread
  // only. A sink that delivers as it emits has nothing pending.
  virtual void deliver_pending() {}
};

}  // namespace talvane::platform
