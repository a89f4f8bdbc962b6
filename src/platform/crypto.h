#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace talvane::platform {

inline constexpr std::size_t kMacBytes = 32;
using Mac = std::array<unsigned char, kMacBytes>;

// HMAC-SHA-256 of `message` keyed with `key`; nullopt when the system's cryptography fails.
std::optional<Mac> hmac_sha256(std::span<const unsigned char> key, std::string_view message);

// Fills `out` from the operating system's cryptographically secure random source; false on failure.
bool secure_random(std::span<unsigned char> out);

// Overwrites secret bytes with zeros in a way the compiler may not drop.
void clear_secret(std::span<unsigned char> bytes);

}  // namespace talvane::platform
