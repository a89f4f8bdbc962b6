#pragma once
#include <string_view>

#include "platform/shortcuts.h"

namespace talvane::platform::win32 {

// Reads "Ctrl+Shift+R", "F6" and the like into the terms of RegisterHotKey: `modifiers` holds
// MOD_CONTROL, MOD_SHIFT, MOD_ALT and MOD_WIN (for Super), `key` a virtual-key code.
// Names are case-insensitive; the main key comes last and is a letter, a digit or F1 to F24.
Result<Shortcut> parse_shortcut(std::string_view text);

}  // namespace talvane::platform::win32
