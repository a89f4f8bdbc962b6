#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "platform/app_context.h"

namespace talvane::platform::win32 {

// The one top-level window: the configured title, its size and minimum size in logical pixels
// (scaled for the monitor it is on, and again when it moves to one of another scale), the
// executable's icon. Closing it ends the message loop.
class MainWindow {
 public:
  struct Callbacks {
    std::function<void(RECT client)> resized;
    std::function<void()> focused;
    // A host event's message from EventSink, on the window's thread; true when it went out.
    std::function<bool(const std::string& message)> event;
  };

  // The window, shown and focused; or the failed call.
  static Result<std::unique_ptr<MainWindow>> open(const WindowConfig& config, Callbacks callbacks);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  HWND handle() const { return window_; }
  RECT client_area() const;
  void close();

 private:
  MainWindow(const WindowConfig& config, Callbacks callbacks) : config_(config), callbacks_(std::move(callbacks)) {}
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  SIZE outer_size(int width, int height) const;

  WindowConfig config_;
  Callbacks callbacks_;
  HWND window_ = nullptr;
};

// The message by which EventSink hands a host event to the window's thread.
inline constexpr UINT kHostEventMessage = WM_APP + 1;

}  // namespace talvane::platform::win32
