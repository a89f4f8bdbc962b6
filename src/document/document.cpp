/*
 * Gives access to the console page linked in as brotli bytes, either as they are or unpacked.
 */
#include "document/document.h"

#include <brotli/decode.h>

namespace talvane::document {

extern const std::uint8_t compressed[];
extern const std::size_t compressed_size;
extern const std::size_t original_size;

std::span<const std::uint8_t> compressed_bytes() { return {compressed, compressed_size}; }

std::optional<std::string> decompress() {
  std::string out(original_size, '\0');
  // Holds the room available going in and the bytes written coming out, so a shorter result is
  // caught too.
  size_t size = out.size();
  if (BrotliDecoderDecompress(compressed_size, compressed, &size, reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != original_size) {
    return std::nullopt;
  }
  return out;
}

}  // namespace talvane::document
