#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/shortcuts.h"

namespace talvane::platform::portal {

// Chords in portal terms: `modifiers` is a set of the bits below, `key` an XKB keysym.
inline constexpr std::uint32_t kCtrl = 1, kShift = 2, kAlt = 4, kLogo = 8;

// Reads "Ctrl+Shift+R", "F6" and the like. Names are case-insensitive; the main key comes last
// and is a letter, a digit or F1 to F24.
Result<Shortcut> parse_chord(std::string_view text);

// The chord in the desktop portal's trigger syntax: "CTRL+SHIFT+r".
std::string trigger_of(const Shortcut& shortcut);

// The chord a desktop's description of a trigger names, when it is written as modifiers and a
// key joined by "+" ("Ctrl+Shift+R", "CTRL+SHIFT+r", "Shift+Ctrl+R"); nullopt when it is not.
std::optional<Shortcut> chord_of_description(std::string_view description);

}  // namespace talvane::platform::portal
