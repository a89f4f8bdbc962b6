/*
 * Reads a shortcut text by cutting it at the plus signs: the parts before the last must be
 * modifiers, the last must be the main key. The first fault from the left ends the reading. A part
 * that fails as one kind is tried as the other where that tells two mistakes apart, so the failure
 * text can name the real one.
 */
#include "common/chord_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

namespace talvane {
namespace {

// The lambda takes unsigned char because tolower is undefined for the negative values a signed
// char can hold.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::optional<std::uint32_t> modifier(std::string_view name) {
  struct Entry {
    std::string_view name;
    std::uint32_t bit;
  };
  // Names are stored in lower case to match lower()'s output. Spaces are not trimmed, so "Ctrl +
  // R" fails on the part "Ctrl ".
  static constexpr std::array<Entry, 8> table{{{"ctrl", ChordText::kCtrl},
                                               {"control", ChordText::kCtrl},
                                               {"shift", ChordText::kShift},
                                               {"alt", ChordText::kAlt},
                                               {"super", ChordText::kSuper},
                                               {"meta", ChordText::kSuper},
                                               {"logo", ChordText::kSuper},
                                               {"win", ChordText::kSuper}}};
  const std::string key = lower(name);
  for (const auto& entry : table)
    if (entry.name == key) return entry.bit;
  return std::nullopt;
}

// Leaves the modifiers at zero; read_chord() fills them in.
std::optional<ChordText> main_key(std::string_view name) {
  const std::string key = lower(name);
  ChordText chord;
  if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') {
    chord.key = ChordText::Key::Letter;
    // The index is the lower-case character's code, so "R" and "r" both give 114.
    chord.index = static_cast<unsigned char>(key[0]);
    return chord;
  }
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') {
    chord.key = ChordText::Key::Digit;
    chord.index = static_cast<unsigned char>(key[0]);
    return chord;
  }
  // A lone "f" was taken as a letter above. A leading zero is refused here, so "f5" is a function
  // key and "f05" is not.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f' && key[1] != '0') {
    unsigned number = 0;
    const char* end = key.data() + key.size();
    auto [ptr, error] = std::from_chars(key.data() + 1, end, number);
    // The ptr check refuses a tail as in "f1x"; "f25" parses whole but falls to the range check.
    if (error == std::errc() && ptr == end && number >= 1 && number <= 24) {
      chord.key = ChordText::Key::Function;
      chord.index = number;
      return chord;
    }
  }
  return std::nullopt;
}

// Empty parts are kept, so "Ctrl++R" gives "Ctrl", "" and "R". There is at least one part even
// without a plus sign, which is what lets read_chord() call back() unchecked. The parts are views
// into `text`.
std::vector<std::string_view> split_plus(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t plus = text.find('+', start);
    parts.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) return parts;
    start = plus + 1;
  }
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

Result<ChordText> read_chord(std::string_view text) {
  if (text.empty()) return Result<ChordText>::fail("The shortcut is empty");
  const auto parts = split_plus(text);
  std::uint32_t modifiers = 0;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i].empty()) return Result<ChordText>::fail("The shortcut " + quoted(text) + " has an empty part");
    auto bit = modifier(parts[i]);
    if (!bit) {
      // In "A+R" the "A" is a valid key in a modifier's place, which deserves a better message
      // than an unknown modifier.
      if (main_key(parts[i]))
        return Result<ChordText>::fail("The shortcut " + quoted(text) + " has more than one main key");
      return Result<ChordText>::fail("Unknown modifier " + quoted(parts[i]) + " in the shortcut " + quoted(text));
    }
    // Naming a modifier twice, as in "Ctrl+Control+R", changes nothing. "Ctrl+Shift+R" gives 1 | 2
    // = 3.
    modifiers |= *bit;
  }
  const std::string_view main = parts.back();
  if (main.empty()) return Result<ChordText>::fail("The shortcut " + quoted(text) + " has an empty part");
  // Asked before main_key(), so "Ctrl+Shift" is told that it lacks a main key, not that "Shift" is
  // unknown.
  if (modifier(main)) return Result<ChordText>::fail("The shortcut " + quoted(text) + " has no main key");
  auto chord = main_key(main);
  if (!chord)
    return Result<ChordText>::fail("Unknown key " + quoted(main) + " in the shortcut " + quoted(text) +
                                   " (use a letter, a digit or F1 to F24)");
  chord->modifiers = modifiers;
  return Result<ChordText>::ok(*chord);
}

}  // namespace talvane
