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
};

}  // namespace talvane::platform
