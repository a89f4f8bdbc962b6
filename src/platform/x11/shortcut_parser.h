#pragma once
#include <string_view>

#include "platform/shortcuts.h"

namespace talvane::platform::x11 {

// Reads "Ctrl+Shift+R", "F6" and the like into X terms: `modifiers` is an X modifier mask
// (ControlMask, ShiftMask, Mod1Mask for Alt, Mod4Mask for Super), `key` a keysym.
// Names are case-insensitive; the main key comes last and is a letter, a digit or F1 to F24.
Result<Shortcut> parse_shortcut(std::string_view text);

}  // namespace talvane::platform::x11
