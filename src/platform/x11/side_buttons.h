#pragma once
#include "platform/side_buttons.h"
#include "platform/x11/connection.h"

namespace talvane::platform::x11 {

// X buttons 8 and 9 (back and forward) from the XInput 2 pointer state, on a connection of
// its own. Without a display, or once it is lost, the mask stays 0.
class SideButtons final : public platform::SideButtons {
 public:
  explicit SideButtons(const char* display_name = nullptr);

  std::uint8_t mask() override;
  void on_connection_lost(ConnectionLost handler) override;

 private:
  Connection connection_;
  std::uint16_t pointer_ = 0;  // the master pointer's device id; 0 when there is none
};

}  // namespace talvane::platform::x11
