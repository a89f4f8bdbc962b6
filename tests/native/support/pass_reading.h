#pragma once
// Reading signed room passes back in tests.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "platform/crypto.h"

namespace talvane::passes {

inline std::string base64url_decode(std::string_view text) {
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    int value = -1;
    if (c >= 'A' && c <= 'Z')
      value = c - 'A';
    else if (c >= 'a' && c <= 'z')
      value = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      value = c - '0' + 52;
    else if (c == '-')
      value = 62;
    else if (c == '_')
      value = 63;
    EXPECT_GE(value, 0) << "not base64url: " << text;
    bits = (bits << 6) | static_cast<unsigned>(value & 0x3F);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

// Whether the pass's signature is the HMAC-SHA-256 of its first two parts under `key`. The
// platform's HMAC is checked against published test vectors on its own.
inline bool signature_matches(const std::string& pass, std::string_view key) {
  const auto dot = pass.rfind('.');
  const auto mac = platform::hmac_sha256(std::span(reinterpret_cast<const unsigned char*>(key.data()), key.size()),
                                         std::string_view(pass).substr(0, dot));
  if (!mac) return false;
  return base64url_decode(pass.substr(dot + 1)) == std::string(mac->begin(), mac->end());
}

// The claims object of a pass.
inline nlohmann::json claims_of(const std::string& pass) {
  const auto first = pass.find('.');
  return nlohmann::json::parse(base64url_decode(pass.substr(first + 1, pass.rfind('.') - first - 1)));
}

}  // namespace talvane::passes
