#pragma once
#include <cstdint>
#include <string_view>

#include "common/result.h"

namespace talvane {

// What a shortcut text such as "Ctrl+Shift+R" or "F6" names, in no platform's terms: each
// platform's service turns it into its own modifier bits and key code.
struct ChordText {
  enum Modifier : std::uint32_t { kCtrl = 1, kShift = 2, kAlt = 4, kSuper = 8 };
  enum class Key { Letter, Digit, Function };

  std::uint32_t modifiers = 0;  // a set of Modifier bits
  Key key = Key::Letter;
  // The letter 'a' to 'z', the digit '0' to '9', or the function key's number 1 to 24.
  unsigned index = 0;
};

// Names are case-insensitive; the main key comes last and is a letter, a digit or F1 to F24.
// Super has the synonyms Meta, Logo and Win. A failure text says what is wrong with the text.
Result<ChordText> read_chord(std::string_view text);

}  // namespace talvane
