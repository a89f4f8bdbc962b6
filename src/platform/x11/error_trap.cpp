/*
 * Records the first X error raised on one display while a trap lives. Xlib's handler is a plain
 * function without context, so the state is global and a mutex held for the trap's lifetime admits
 * one trap at a time; a thread must not nest them.
 */
#include "platform/x11/error_trap.h"

#include <atomic>

namespace talvane::platform::x11 {
namespace {

std::mutex trap_mutex;
std::atomic<Display*> trapped_display{nullptr};
std::atomic<int> trapped_error{0};
std::atomic<XErrorHandler> previous_handler{nullptr};

int on_error(Display* display, XErrorEvent* error) {
  if (display == trapped_display.load()) {
    int none = 0;
    // Only the first error replaces the zero; later ones, often its consequences, are dropped.
    trapped_error.compare_exchange_strong(none, error->error_code);
    return 0;
  }
  XErrorHandler previous = previous_handler.load();
  return previous ? previous(display, error) : 0;
}

}  // namespace

ErrorTrap::ErrorTrap(Display* display) : lock_(trap_mutex), display_(display) {
  // Errors of earlier requests belong to whoever made them.
  XSync(display_, False);
  trapped_error = 0;
  trapped_display = display_;
  previous_handler = XSetErrorHandler(on_error);
}

int ErrorTrap::sync() {
  XSync(display_, False);
  return trapped_error.load();
}

ErrorTrap::~ErrorTrap() {
  // Errors of requests still under way must arrive while the trap's handler is installed.
  XSync(display_, False);
  XSetErrorHandler(previous_handler.load());
  trapped_display = nullptr;
}

}  // namespace talvane::platform::x11
