/*
 * Takes a dot-separated pass apart again: the signature is recomputed over the text before the
 * last dot, and the claims are decoded from the part between the first and last dots. Both rest on
 * the base64url helpers, which convert to and from OpenSSL's padded standard alphabet.
 */
#pragma once
// Reading signed room passes back in tests, with OpenSSL alone.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace talvane::passes {

inline std::string base64url_decode(std::string text) {
  for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (text.size() % 4 != 0) text += '=';
  std::string out(text.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  EXPECT_GE(n, 0);
  // EVP_DecodeBlock counts padding as decoded zero bytes: "QQ==" yields 3, less two '=' leaves the
  // 1 real byte.
  out.resize(static_cast<std::size_t>(n) - std::count(text.begin(), text.end(), '='));
  return out;
}

inline std::string base64url_encode(const unsigned char* bytes, std::size_t size) {
  // The extra byte holds the terminating NUL that EVP_EncodeBlock writes. A 32-byte MAC needs 44
  // characters plus that NUL, and 43 remain once the padding is gone.
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out;
}

// Whether the pass's signature is the HMAC-SHA-256 of its first two parts under `key`.
inline bool signature_matches(const std::string& pass, std::string_view key) {
  const auto dot = pass.rfind('.');
  const std::string input = pass.substr(0, dot);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(input.data()),
       input.size(), mac, &size);
  return pass.substr(dot + 1) == base64url_encode(mac, size);
}

// The claims object of a pass.
inline nlohmann::json claims_of(const std::string& pass) {
  // In "h.c.s" the dots are at 1 and 3, so the length 3 - 1 - 1 picks out "c".
  const auto first = pass.find('.');
  return nlohmann::json::parse(base64url_decode(pass.substr(first + 1, pass.rfind('.') - first - 1)));
}

}  // namespace talvane::passes
