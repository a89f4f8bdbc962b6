/*
 * Turns a chord's text into an X modifier mask and a keysym. read_chord does the reading, and its
 * error text goes back unchanged; what remains here is translating its modifier bits and key kind
 * into X constants.
 */
#include "platform/x11/shortcut_parser.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include "common/chord_text.h"

namespace talvane::platform::x11 {

Result<Shortcut> parse_shortcut(std::string_view text) {
  auto chord = read_chord(text);
  if (!chord) return Result<Shortcut>::fail(chord.error());
  const ChordText& read = chord.value();
  Shortcut shortcut;
  if (read.modifiers & ChordText::kCtrl) shortcut.modifiers |= ControlMask;
  if (read.modifiers & ChordText::kShift) shortcut.modifiers |= ShiftMask;
  if (read.modifiers & ChordText::kAlt) shortcut.modifiers |= Mod1Mask;
  if (read.modifiers & ChordText::kSuper) shortcut.modifiers |= Mod4Mask;
  switch (read.key) {
    case ChordText::Key::Letter:
      // Latin letter keysyms are consecutive, so 'r' gives XK_a + 17, which is XK_r.
      shortcut.key = XK_a + (read.index - 'a');
      break;
    case ChordText::Key::Digit:
      shortcut.key = XK_0 + (read.index - '0');
      break;
    case ChordText::Key::Function:
      // Function keys count from 1: index 6 gives XK_F1 + 5.
      shortcut.key = XK_F1 + (read.index - 1);
      break;
  }
  return Result<Shortcut>::ok(shortcut);
}

}  // namespace talvane::platform::x11
