/*
 * Draws 16 random bytes and writes them as a version 4 UUID without hyphens.
 */
#include "invites/session_id.h"

#include <array>

namespace talvane::invites {

std::optional<std::string> draw_session_id(const std::function<bool(std::span<unsigned char>)>& random) {
  std::array<unsigned char, 16> bytes{};
  if (!random(bytes)) return std::nullopt;
  // Keeps the low four bits: 0xAB becomes 0x4B, so the 13th hex digit is 4.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC variant

  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(32);
  for (unsigned char b : bytes) {
    id.push_back(kHex[b >> 4]);
    id.push_back(kHex[b & 0x0F]);
  }
  return id;
}

}  // namespace talvane::invites
