#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace talvane {

// A call's argument text longer than this many characters is refused before it is read: no
// command takes anything near it, and reading it would hold the window's thread.
inline constexpr std::size_t kLongestCallArguments = std::size_t{1} << 20;

// How much of a value a refusal repeats: enough to recognise it, never the whole of a long one.
inline constexpr std::size_t kShownPrefix = 32;

// The text as a refusal shows it: whole when short, else its first kShownPrefix bytes (never
// cutting a UTF-8 sequence) and an ellipsis.
inline std::string shown_prefix(std::string_view text) {
  if (text.size() <= kShownPrefix) return std::string(text);
  std::size_t end = kShownPrefix;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "\xE2\x80\xA6";
}

}  // namespace talvane
