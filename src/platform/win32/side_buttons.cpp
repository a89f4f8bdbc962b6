/*
 * Polls the two side mouse buttons afresh on each call and keeps no state between calls.
 */
#include "platform/win32/side_buttons.h"

#include <windows.h>

namespace talvane::platform::win32 {
namespace {

bool down(int virtual_key) { return (GetAsyncKeyState(virtual_key) & 0x8000) != 0; }

}  // namespace

// X1 is bit 0 and X2 bit 1, so both held give 3.
std::uint8_t SideButtons::mask() { return (down(VK_XBUTTON1) ? 1 : 0) | (down(VK_XBUTTON2) ? 2 : 0); }

}  // namespace talvane::platform::win32

namespace talvane::platform {

std::unique_ptr<SideButtons> make_side_buttons() { return std::make_unique<win32::SideButtons>(); }

}  // namespace talvane::platform
