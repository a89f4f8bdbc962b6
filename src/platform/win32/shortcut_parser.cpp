#include "platform/win32/shortcut_parser.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

namespace talvane::platform::win32 {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::optional<std::uint32_t> modifier_flag(std::string_view name) {
  struct Entry {
    std::string_view name;
    std::uint32_t flag;
  };
  static constexpr std::array<Entry, 6> table{{{"ctrl", MOD_CONTROL},
                                               {"control", MOD_CONTROL},
                                               {"shift", MOD_SHIFT},
                                               {"alt", MOD_ALT},
                                               {"super", MOD_WIN},
                                               {"meta", MOD_WIN}}};
  const std::string key = lower(name);
  for (const auto& entry : table)
    if (entry.name == key) return entry.flag;
  return std::nullopt;
}

std::optional<std::uint32_t> virtual_key(std::string_view name) {
  const std::string key = lower(name);
  // The virtual-key codes of letters and digits are their upper-case ASCII codes.
  if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') return 'A' + (key[0] - 'a');
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return key[0];
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f' && key[1] != '0') {
    unsigned number = 0;
    const char* end = key.data() + key.size();
    auto [ptr, error] = std::from_chars(key.data() + 1, end, number);
    if (error == std::errc() && ptr == end && number >= 1 && number <= 24) return VK_F1 + (number - 1);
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

Result<Shortcut> parse_shortcut(std::string_view text) {
  if (text.empty()) return Result<Shortcut>::fail("The shortcut is empty");
  const auto parts = split_plus(text);
  Shortcut shortcut;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i].empty()) return Result<Shortcut>::fail("The shortcut " + quoted(text) + " has an empty part");
    auto flag = modifier_flag(parts[i]);
    if (!flag) {
      if (virtual_key(parts[i]))
        return Result<Shortcut>::fail("The shortcut " + quoted(text) + " has more than one main key");
      return Result<Shortcut>::fail("Unknown modifier " + quoted(parts[i]) + " in the shortcut " + quoted(text));
    }
    shortcut.modifiers |= *flag;
  }
  const std::string_view main = parts.back();
  if (main.empty()) return Result<Shortcut>::fail("The shortcut " + quoted(text) + " has an empty part");
  if (modifier_flag(main)) return Result<Shortcut>::fail("The shortcut " + quoted(text) + " has no main key");
  auto key = virtual_key(main);
  if (!key)
    return Result<Shortcut>::fail("Unknown key " + quoted(main) + " in the shortcut " + quoted(text) +
                                  " (use a letter, a digit or F1 to F24)");
  shortcut.key = *key;
  return Result<Shortcut>::ok(shortcut);
}

}  // namespace talvane::platform::win32
