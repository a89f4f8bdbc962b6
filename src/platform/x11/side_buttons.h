#pragma once
#include "platform/side_buttons.h"
#include "platform/x11/connection.h"

namespace talvane::platform::x11 {

// X buttons 8 and 9 (back and forward), on a connection of its own. While they are asked for,
// the state follows XInput 2's raw button events, read as they come, with no request: the
// pointer's state is asked for once when following starts. Without a display, or once it is
// lost, the mask stays 0.
class SideButtons final : public platform::SideButtons {
 public:
  explicit SideButtons(const char* display_name = nullptr);

  std::uint8_t mask() override;
  void idle() override;
  void on_connection_lost(ConnectionLost handler) override;

 private:
  bool follow();
  void apply(const xcb_generic_event_t& event);

  Connection connection_;
  std::uint16_t pointer_ = 0;  // the master pointer's device id; 0 when there is none
  bool following_ = false;
  std::uint8_t mask_ = 0;
  std::uint32_t since_ = 0;  // the pointer query's sequence number: older events are in mask_
};

}  // namespace talvane::platform::x11
