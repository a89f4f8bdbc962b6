#pragma once
#include <xcb/xcb.h>

#include <cstdint>
#include <mutex>

#include "platform/shortcuts.h"

namespace talvane::platform::x11 {

// A connection to the X server of its own, on xcb: unlike Xlib, xcb never ends the process
// when the server goes away, so the thread that notices can tell the host instead.
class Connection {
 public:
  // nullptr opens the display named by the usual default. Without a display (or without
  // XInput 2.2 on it) the connection stays closed.
  explicit Connection(const char* display_name);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // nullptr when the connection could not be opened.
  xcb_connection_t* get() const { return connection_; }
  xcb_window_t root() const { return root_; }
  // The XInput extension's opcode, which its events carry.
  std::uint8_t xinput_opcode() const { return xinput_opcode_; }

  // True when it was never open or broke since; tells the lost handler once when it broke.
  bool lost();
  void on_lost(ConnectionLost handler);

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  std::uint8_t xinput_opcode_ = 0;
  std::mutex mutex_;  // guards the handler and whether it was told
  ConnectionLost handler_;
  bool broke_ = false;
};

}  // namespace talvane::platform::x11
