#pragma once
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace talvane::platform {

inline constexpr std::size_t kMacBytes = 32;
using Mac = std::array<unsigned char, kMacBytes>;

// HMAC-SHA-256 of `message` keyed with `key`; nullopt when the system's cryptography fails.
std::optional<Mac> hmac_sha256(std::span<const unsigned char> key, std::string_view message);

// HMAC-SHA-256 under one key for many messages, the same values as hmac_sha256: whatever the
// key needs is set up once, not for every message.
class HmacSigner {
 public:
  virtual ~HmacSigner() = default;
  // nullopt when the system's cryptography fails.
  virtual std::optional<Mac> sign(std::string_view message) = 0;
};

// A signer keyed with `key`, which must outlive it; nullptr when the system's cryptography fails.
std::unique_ptr<HmacSigner> hmac_sha256_signer(std::span<const unsigned char> key);

// Fills `out` from the operating system's cryptographically secure random source; false on failure.
bool secure_random(std::span<unsigned char> out);

// Overwrites secret bytes with zeros in a way the compiler may not drop.
void clear_secret(std::span<unsigned char> bytes);

}  // namespace talvane::platform
