#pragma once
#include "platform/side_buttons.h"

struct _XDisplay;

namespace talvane::platform::x11 {

// X buttons 8 and 9 (back and forward) from the XInput2 pointer state, on a display
// connection of its own. Without a display or XInput2 the mask stays 0.
class SideButtons final : public platform::SideButtons {
 public:
  explicit SideButtons(const char* display_name = nullptr);
  ~SideButtons() override;
  SideButtons(const SideButtons&) = delete;
  SideButtons& operator=(const SideButtons&) = delete;

  std::uint8_t mask() override;

 private:
  _XDisplay* display_ = nullptr;
  int pointer_ = 0;
};

}  // namespace talvane::platform::x11
