#pragma once
#include <mutex>

#include "platform/events.h"
#include "platform/qt/bridge.h"

namespace talvane::platform::qt {

// Posts host events from any thread to the bridge on the GUI thread. Before the window
// exists and after it is gone, emit reports false.
class QtEventSink : public EventSink {
 public:
  bool emit(std::string_view event, const nlohmann::json& payload) override;
  void attach(Bridge* bridge);
  void detach();

 private:
  std::mutex mutex_;
  Bridge* bridge_ = nullptr;
};

}  // namespace talvane::platform::qt
