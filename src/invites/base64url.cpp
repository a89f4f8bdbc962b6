#include "invites/base64url.h"

#include <array>
#include <cstring>

namespace talvane::invites {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The two letters of every 12-bit value: a 3-byte group is two look-ups rather than four.
constexpr auto kPairs = [] {
  std::array<std::array<char, 2>, 4096> pairs{};
  for (unsigned value = 0; value < pairs.size(); ++value)
    pairs[value] = {kAlphabet[value >> 6], kAlphabet[value & 0x3F]};
  return pairs;
}();

}  // namespace

std::string base64url(std::span<const unsigned char> bytes) {
  std::string text;
  append_base64url(text, bytes);
  return text;
}

void append_base64url(std::string& text, std::span<const unsigned char> bytes) {
  // Written in place: a pass is some 400 characters, 18 passes a call.
  const std::size_t start = text.size();
  text.resize(start + (bytes.size() * 4 + 2) / 3);
  char* out = text.data() + start;
  const unsigned char* in = bytes.data();
  const unsigned char* const whole = in + bytes.size() / 3 * 3;
  for (; in != whole; in += 3, out += 4) {
    const unsigned group = (in[0] << 16) | (in[1] << 8) | in[2];
    std::memcpy(out, kPairs[group >> 12].data(), 2);
    std::memcpy(out + 2, kPairs[group & 0xFFF].data(), 2);
  }
  const std::size_t rest = bytes.size() % 3;
  if (rest > 0) {
    const unsigned group = (in[0] << 16) | (rest == 2 ? in[1] << 8 : 0);
    *out++ = kAlphabet[(group >> 18) & 0x3F];
    *out++ = kAlphabet[(group >> 12) & 0x3F];
    if (rest == 2) *out++ = kAlphabet[(group >> 6) & 0x3F];
  }
}

}  // namespace talvane::invites
