#pragma once
#include "platform/side_buttons.h"

namespace talvane::platform::win32 {

// The X1 and X2 mouse buttons as GetAsyncKeyState sees them: down while the high bit is set.
class SideButtons final : public platform::SideButtons {
 public:
  std::uint8_t mask() override;
};

}  // namespace talvane::platform::win32
