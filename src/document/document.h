#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace talvane::document {

// The built console, brotli-compressed, as compiled into the executable.
std::span<const std::uint8_t> compressed_bytes();

// The whole document, decompressed; nullopt if the embedded bytes are damaged.
std::optional<std::string> decompress();

}  // namespace talvane::document
