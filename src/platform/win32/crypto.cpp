#include "platform/crypto.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>

#include <climits>
#include <vector>

namespace talvane::platform {
namespace {

bool ok(NTSTATUS status) { return status >= 0; }

// Closes what CNG handed out, in reverse order, whichever step failed. The hash object, which
// holds the state derived from the key, is the host's own memory, cleared when the hash is gone.
class Hmac {
 public:
  ~Hmac() {
    if (hash_) BCryptDestroyHash(hash_);
    SecureZeroMemory(object_.data(), object_.size());
    if (algorithm_) BCryptCloseAlgorithmProvider(algorithm_, 0);
  }
  std::optional<Mac> run(std::span<const unsigned char> key, std::string_view message) {
    if (key.size() > ULONG_MAX || message.size() > ULONG_MAX) return std::nullopt;
    if (!ok(BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
      return std::nullopt;
    }
    DWORD object_size = 0;
    ULONG written = 0;
    if (!ok(BCryptGetProperty(algorithm_, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&object_size),
                              sizeof object_size, &written, 0))) {
      return std::nullopt;
    }
    object_.resize(object_size);
    // An empty span may carry no pointer; CNG wants one even for a zero-length key.
    static UCHAR no_key = 0;
    auto* secret = key.empty() ? &no_key : const_cast<PUCHAR>(key.data());
    if (!ok(BCryptCreateHash(algorithm_, &hash_, object_.data(), object_size, secret, static_cast<ULONG>(key.size()),
                             0))) {
      return std::nullopt;
    }
    auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(message.data()));
    if (!ok(BCryptHashData(hash_, bytes, static_cast<ULONG>(message.size()), 0))) return std::nullopt;
    Mac mac{};
    if (!ok(BCryptFinishHash(hash_, mac.data(), static_cast<ULONG>(mac.size()), 0))) return std::nullopt;
    return mac;
  }

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
  std::vector<UCHAR> object_;
};

}  // namespace

std::optional<Mac> hmac_sha256(std::span<const unsigned char> key, std::string_view message) {
  return Hmac().run(key, message);
}

namespace {

// Each message through its own CNG hash, exactly as hmac_sha256 does it.
class CngSigner final : public HmacSigner {
 public:
  explicit CngSigner(std::span<const unsigned char> key) : key_(key) {}
  std::optional<Mac> sign(std::string_view message) override { return Hmac().run(key_, message); }

 private:
  std::span<const unsigned char> key_;
};

}  // namespace

std::unique_ptr<HmacSigner> hmac_sha256_signer(std::span<const unsigned char> key) {
  return std::make_unique<CngSigner>(key);
}

bool secure_random(std::span<unsigned char> out) {
  if (out.size() > ULONG_MAX) return false;
  return ok(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

void clear_secret(std::span<unsigned char> bytes) {
  if (!bytes.empty()) SecureZeroMemory(bytes.data(), bytes.size());
}

}  // namespace talvane::platform
