#include "platform/crypto.h"

#include <openssl/core_names.h>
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

namespace {

// The algorithm is fetched and the key schedule made once; every message starts from them again.
class OpenSslSigner final : public HmacSigner {
 public:
  ~OpenSslSigner() override {
    EVP_MAC_CTX_free(context_);
    EVP_MAC_free(mac_);
  }

  bool key(std::span<const unsigned char> key) {
    mac_ = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
    if (!mac_) return false;
    context_ = EVP_MAC_CTX_new(mac_);
    if (!context_) return false;
    char digest[] = OSSL_DIGEST_NAME_SHA2_256;
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    // An empty span may carry no pointer; a null key would mean "keep the last one".
    static constexpr unsigned char kNoKey = 0;
    return EVP_MAC_init(context_, key.empty() ? &kNoKey : key.data(), key.size(), params) == 1;
  }

  std::optional<Mac> sign(std::string_view message) override {
    Mac mac{};
    std::size_t size = 0;
    if (EVP_MAC_init(context_, nullptr, 0, nullptr) != 1 ||
        EVP_MAC_update(context_, reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
        EVP_MAC_final(context_, mac.data(), &size, mac.size()) != 1 || size != mac.size()) {
      return std::nullopt;
    }
    return mac;
  }

 private:
  EVP_MAC* mac_ = nullptr;
  EVP_MAC_CTX* context_ = nullptr;
};

}  // namespace

std::unique_ptr<HmacSigner> hmac_sha256_signer(std::span<const unsigned char> key) {
  auto signer = std::make_unique<OpenSslSigner>();
  if (!signer->key(key)) return nullptr;
  return signer;
}

bool secure_random(std::span<unsigned char> out) {
  if (out.size() > INT_MAX) return false;
  return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

void clear_secret(std::span<unsigned char> bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

}  // namespace talvane::platform
