#include "platform/crypto.h"

// The SHA-256 state functions are deprecated in OpenSSL 3 but still built; in 3.0 they are the
// only way to copy a keyed state on the stack rather than through the heap.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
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

constexpr std::size_t kBlockBytes = SHA256_CBLOCK;

// HMAC built from SHA-256 states keyed once: every message starts from copies of the two states
// after the key's inner and outer pads. OpenSSL's EVP layer would instead copy its digest state
// through the heap for every message, which cost more than the hashing of an 18-pass call.
class OpenSslSigner final : public HmacSigner {
 public:
  ~OpenSslSigner() override {
    OPENSSL_cleanse(&inner_, sizeof inner_);
    OPENSSL_cleanse(&outer_, sizeof outer_);
  }

  bool key(std::span<const unsigned char> key) {
    std::array<unsigned char, kBlockBytes> block{};
    // A key longer than a block is replaced by its hash, as HMAC defines.
    if (key.size() > kBlockBytes) {
      if (SHA256(key.data(), key.size(), block.data()) == nullptr) return false;
    } else if (!key.empty()) {
      std::copy(key.begin(), key.end(), block.begin());
    }
    const bool keyed = pad_state(inner_, block, 0x36) && pad_state(outer_, block, 0x5c);
    OPENSSL_cleanse(block.data(), block.size());
    return keyed;
  }

  std::optional<Mac> sign(std::string_view message) override {
    Mac inner_hash{};
    Mac mac{};
    SHA256_CTX state = inner_;
    bool signed_ =
        SHA256_Update(&state, message.data(), message.size()) == 1 && SHA256_Final(inner_hash.data(), &state) == 1;
    state = outer_;
    signed_ = signed_ && SHA256_Update(&state, inner_hash.data(), inner_hash.size()) == 1 &&
              SHA256_Final(mac.data(), &state) == 1;
    OPENSSL_cleanse(&state, sizeof state);
    if (!signed_) return std::nullopt;
    return mac;
  }

 private:
  static bool pad_state(SHA256_CTX& state, const std::array<unsigned char, kBlockBytes>& key, unsigned char pad) {
    std::array<unsigned char, kBlockBytes> padded;
    for (std::size_t i = 0; i < kBlockBytes; ++i) padded[i] = key[i] ^ pad;
    const bool ok = SHA256_Init(&state) == 1 && SHA256_Update(&state, padded.data(), padded.size()) == 1;
    OPENSSL_cleanse(padded.data(), padded.size());
    return ok;
  }

  SHA256_CTX inner_{};
  SHA256_CTX outer_{};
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
