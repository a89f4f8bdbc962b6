#include "platform/win32/event_sink.h"

#include <nlohmann/json.hpp>

#include "platform/win32/main_window.h"

namespace talvane::platform::win32 {
namespace {

// A window thread that does not take the event in this time is hung; the event is dropped.
constexpr UINT kDeliveryTimeoutMs = 2000;

}  // namespace

bool EventSink::emit(std::string_view event, const nlohmann::json& payload) {
  const HWND window = window_;
  if (!window) return false;
  const std::string message = nlohmann::json{{"event", event}, {"payload", payload}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
  DWORD_PTR delivered = 0;
  if (!SendMessageTimeoutW(window, kHostEventMessage, 0, reinterpret_cast<LPARAM>(&message), SMTO_NORMAL,
                           kDeliveryTimeoutMs, &delivered)) {
    return false;
  }
  return delivered == 1;
}

}  // namespace talvane::platform::win32
