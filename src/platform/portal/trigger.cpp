#include "platform/portal/trigger.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <vector>

namespace talvane::platform::portal {
namespace {

constexpr std::uint32_t kKeyA = 0x61, kKey0 = 0x30, kKeyF1 = 0xffbe;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

std::optional<std::uint32_t> modifier_bit(std::string_view name) {
  struct Entry {
    std::string_view name;
    std::uint32_t bit;
  };
  static constexpr std::array<Entry, 8> table{{{"ctrl", kCtrl},
                                               {"control", kCtrl},
                                               {"shift", kShift},
                                               {"alt", kAlt},
                                               {"super", kLogo},
                                               {"meta", kLogo},
                                               {"logo", kLogo},
                                               {"win", kLogo}}};
  const std::string key = lower(name);
  for (const auto& entry : table)
    if (entry.name == key) return entry.bit;
  return std::nullopt;
}

std::optional<std::uint32_t> key_symbol(std::string_view name) {
  const std::string key = lower(name);
  if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') return kKeyA + (key[0] - 'a');
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return kKey0 + (key[0] - '0');
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f' && key[1] != '0') {
    unsigned number = 0;
    const char* end = key.data() + key.size();
    auto [ptr, error] = std::from_chars(key.data() + 1, end, number);
    if (error == std::errc() && ptr == end && number >= 1 && number <= 24) return kKeyF1 + (number - 1);
  }
  return std::nullopt;
}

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

Result<Shortcut> parse_chord(std::string_view text) {
  if (text.empty()) return Result<Shortcut>::fail("The shortcut is empty");
  const auto parts = split_plus(text);
  Shortcut shortcut;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i].empty()) return Result<Shortcut>::fail("The shortcut " + quoted(text) + " has an empty part");
    auto bit = modifier_bit(parts[i]);
    if (!bit) {
      if (key_symbol(parts[i]))
        return Result<Shortcut>::fail("The shortcut " + quoted(text) + " has more than one main key");
      return Result<Shortcut>::fail("Unknown modifier " + quoted(parts[i]) + " in the shortcut " + quoted(text));
    }
    shortcut.modifiers |= *bit;
  }
  const std::string_view main = parts.back();
  if (main.empty()) return Result<Shortcut>::fail("The shortcut " + quoted(text) + " has an empty part");
  if (modifier_bit(main)) return Result<Shortcut>::fail("The shortcut " + quoted(text) + " has no main key");
  auto symbol = key_symbol(main);
  if (!symbol)
    return Result<Shortcut>::fail("Unknown key " + quoted(main) + " in the shortcut " + quoted(text) +
                                  " (use a letter, a digit or F1 to F24)");
  shortcut.key = *symbol;
  return Result<Shortcut>::ok(shortcut);
}

std::string trigger_of(const Shortcut& shortcut) {
  std::string trigger;
  if (shortcut.modifiers & kCtrl) trigger += "CTRL+";
  if (shortcut.modifiers & kAlt) trigger += "ALT+";
  if (shortcut.modifiers & kShift) trigger += "SHIFT+";
  if (shortcut.modifiers & kLogo) trigger += "LOGO+";
  if (shortcut.key >= kKeyF1)
    trigger += "F" + std::to_string(shortcut.key - kKeyF1 + 1);
  else
    trigger += static_cast<char>(shortcut.key);
  return trigger;
}

std::optional<Shortcut> chord_of_description(std::string_view description) {
  const auto parts = split_plus(description);
  Shortcut shortcut;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto bit = modifier_bit(trimmed(parts[i]));
    if (!bit) return std::nullopt;
    shortcut.modifiers |= *bit;
  }
  auto symbol = key_symbol(trimmed(parts.back()));
  if (!symbol) return std::nullopt;
  shortcut.key = *symbol;
  return shortcut;
}

}  // namespace talvane::platform::portal
