/*
 * Turns chord text into RegisterHotKey's terms: read_chord does the reading, and its error is
 * passed on unchanged, so only the translation of modifiers and key happens here.
 */
#include "platform/win32/shortcut_parser.h"

#include <windows.h>

#include "common/chord_text.h"

namespace talvane::platform::win32 {

Result<Shortcut> parse_shortcut(std::string_view text) {
  auto chord = read_chord(text);
  if (!chord) return Result<Shortcut>::fail(chord.error());
  const ChordText& read = chord.value();
  Shortcut shortcut;
  if (read.modifiers & ChordText::kCtrl) shortcut.modifiers |= MOD_CONTROL;
  if (read.modifiers & ChordText::kShift) shortcut.modifiers |= MOD_SHIFT;
  if (read.modifiers & ChordText::kAlt) shortcut.modifiers |= MOD_ALT;
  if (read.modifiers & ChordText::kSuper) shortcut.modifiers |= MOD_WIN;
  switch (read.key) {
    // The virtual-key codes of letters and digits are their upper-case ASCII codes.
    case ChordText::Key::Letter:
      // The index is a lower-case letter: 'r' becomes 'A' + 17, which is 'R'.
      shortcut.key = 'A' + (read.index - 'a');
      break;
    case ChordText::Key::Digit:
      shortcut.key = read.index;
      break;
    case ChordText::Key::Function:
      // Function keys count from 1 and their codes are consecutive: 6 gives VK_F1 + 5, which is
      // VK_F6.
      shortcut.key = VK_F1 + (read.index - 1);
      break;
  }
  return Result<Shortcut>::ok(shortcut);
}

}  // namespace talvane::platform::win32
