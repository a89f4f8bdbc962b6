/*
 * Converts chords between three forms: text a person writes, a Shortcut of modifier bits and an
 * XKB keysym, and the portal's trigger string. Descriptions that come back from a desktop are
 * stripped of spaces and read by the same parser as written text, so both yield equal Shortcuts
 * for the same chord.
 */
#include "platform/portal/trigger.h"

#include <cctype>
#include <string>

#include "common/chord_text.h"

namespace talvane::platform::portal {
namespace {

// Keysyms of letters and digits equal their ASCII codes, which lets trigger_of cast a key straight
// back to a character.
constexpr std::uint32_t kKeyA = 0x61, kKey0 = 0x30, kKeyF1 = 0xffbe;

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The modifier bits are the same as the shortcut text's; keys are XKB keysyms.
Shortcut in_portal_terms(const ChordText& chord) {
  Shortcut shortcut;
  shortcut.modifiers = chord.modifiers;
  switch (chord.key) {
    case ChordText::Key::Letter:
      shortcut.key = kKeyA + (chord.index - 'a');
      break;
    case ChordText::Key::Digit:
      shortcut.key = kKey0 + (chord.index - '0');
      break;
    // Function keys count from 1, so F5 becomes 0xffbe + 4 = 0xffc2.
    case ChordText::Key::Function:
      shortcut.key = kKeyF1 + (chord.index - 1);
      break;
  }
  return shortcut;
}

}  // namespace

// in_portal_terms copies the modifier bits unchanged, so the two sets of constants must stay
// equal.
static_assert(kCtrl == ChordText::kCtrl && kShift == ChordText::kShift && kAlt == ChordText::kAlt &&
              kLogo == ChordText::kSuper);

Result<Shortcut> parse_chord(std::string_view text) {
  auto chord = read_chord(text);
  if (!chord) return Result<Shortcut>::fail(chord.error());
  return Result<Shortcut>::ok(in_portal_terms(chord.value()));
}

std::string trigger_of(const Shortcut& shortcut) {
  std::string trigger;
  if (shortcut.modifiers & kCtrl) trigger += "CTRL+";
  if (shortcut.modifiers & kAlt) trigger += "ALT+";
  if (shortcut.modifiers & kShift) trigger += "SHIFT+";
  if (shortcut.modifiers & kLogo) trigger += "LOGO+";
  // Any key below kKeyF1 is written as one character, so only keys parse_chord can produce belong
  // here. Modifiers 3 with key 0x72 give "CTRL+SHIFT+r".
  if (shortcut.key >= kKeyF1)
    trigger += "F" + std::to_string(shortcut.key - kKeyF1 + 1);
  else
    trigger += static_cast<char>(shortcut.key);
  return trigger;
}

std::optional<Shortcut> chord_of_description(std::string_view description) {
  // Desktops may write spaces around the "+" signs.
  std::string chord;
  // Each piece between plus signs is trimmed by itself: "Ctrl + Shift + R" becomes "Ctrl+Shift+R".
  for (std::size_t start = 0;;) {
    const std::size_t plus = description.find('+', start);
    chord += trimmed(description.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    chord += '+';
    start = plus + 1;
  }
  auto parsed = parse_chord(chord);
  if (!parsed) return std::nullopt;
  return parsed.value();
}

}  // namespace talvane::platform::portal
