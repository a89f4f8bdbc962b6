#pragma once
#include <X11/Xlib.h>

#include <mutex>

namespace talvane::platform::x11 {

// Catches X errors of one display for the span of a few requests. Xlib's error handler is
// process-wide and its default ends the process, so the trap chains to whatever handler was
// installed before for every other display, and puts it back when done.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits for the server to answer every request so far; the first error code, or 0.
  int sync();

 private:
  std::unique_lock<std::mutex> lock_;
  Display* display_;
};

}  // namespace talvane::platform::x11
