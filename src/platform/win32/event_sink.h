#pragma once
#include <windows.h>

#include <atomic>

#include "platform/events.h"

namespace talvane::platform::win32 {

// Host events from any thread, handed to the main window's thread and sent from there. The
// sending thread waits until the window has taken the event, so a talk key's press and release
// reach the document in the order they happened, and before any command answer given later.
class EventSink final : public platform::EventSink {
 public:
  void attach(HWND window) { window_ = window; }
  void detach() { window_ = nullptr; }
  bool emit(std::string_view event, const nlohmann::json& payload) override;

 private:
  std::atomic<HWND> window_ = nullptr;
};

}  // namespace talvane::platform::win32
