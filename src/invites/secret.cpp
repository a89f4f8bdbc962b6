/*
 * Trims and measures the API secret, and keeps a copy of the key bytes that is wiped on
 * destruction.
 */
#include "invites/secret.h"

#include <array>

#include "platform/crypto.h"

namespace talvane::invites {
namespace {

// UTF-8 forms of the Unicode White_Space characters.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// Removes one white-space character, matched as its whole UTF-8 sequence, and tells whether there
// was one, so the caller loops until false.
bool drop_front(std::string_view& text) {
  for (auto blank : kWhiteSpace) {
    if (text.starts_with(blank)) {
      text.remove_prefix(blank.size());
      return true;
    }
  }
  return false;
}

bool drop_back(std::string_view& text) {
  for (auto blank : kWhiteSpace) {
    if (text.ends_with(blank)) {
      text.remove_suffix(blank.size());
      return true;
    }
  }
  return false;
}

constexpr std::size_t kMinimumSecretBytes = 32;

}  // namespace

// The result is a view into the caller's text, which must outlive it.
std::optional<std::string_view> usable_secret(std::string_view secret) {
  while (drop_front(secret)) {
  }
  while (drop_back(secret)) {
  }
  if (secret.size() < kMinimumSecretBytes) return std::nullopt;
  return secret;
}

SigningKey::SigningKey(std::string_view bytes) : bytes_(bytes.begin(), bytes.end()) {}

// The body runs before the vector frees its memory, so the bytes are zeroed while still owned.
SigningKey::~SigningKey() { platform::clear_secret(bytes_); }

}  // namespace talvane::invites
