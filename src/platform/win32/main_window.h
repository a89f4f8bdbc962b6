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
// executable's icon, and a notice in place of the web view when that is gone for good. Closing it
// ends the message loop.
class MainWindow {
 public:
  struct Callbacks {
    std::function<void(RECT client)> resized;
    std::function<void()> focused;
    std::function<void()> moved;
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
  // Fills the window with `text`, for what the user must know when there is no web view to show.
  void show_notice(const std::string& text);
  void close();

 private:
  MainWindow(const WindowConfig& config, Callbacks callbacks) : config_(config), callbacks_(std::move(callbacks)) {}
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  SIZE outer_size(int width, int height) const;
  void place_notice();

  WindowConfig config_;
  Callbacks callbacks_;
  HWND window_ = nullptr;
  HWND notice_ = nullptr;
};

// The message by which EventSink hands a host event to the window's thread.
inline constexpr UINT kHostEventMessage = WM_APP + 1;

// Runs `work` on the thread of `window` (a MainWindow) once the messages before it are handled:
// for what must not run inside a call from the web view. Dropped when the window is gone first.
void post_work(HWND window, std::function<void()> work);

}  // namespace talvane::platform::win32
