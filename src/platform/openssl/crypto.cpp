#include "platform/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <climits>

namespace talvane::platform {

std::optional<Mac> hmac_sha256(std::span<const unsigned char> key, std::string_view message) {
  if (key.size() > INT_MAX) return std::nullopt;
  // An empty span may carry no pointer; HMAC wants one even for a zero-length key.
  static constexpr unsigned char kNoKey = 0;
  Mac mac{};
  unsigned int size = 0;
  if (HMAC(EVP_sha256(), key.empty() ? &kNoKey : key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac.data(), &size) == nullptr ||
      size != mac.size()) {
    return std::nullopt;
  }
  return mac;
}

bool secure_random(std::span<unsigned char> out) {
  if (out.size() > INT_MAX) return false;
  return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

void clear_secret(std::span<unsigned char> bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

}  // namespace talvane::platform
