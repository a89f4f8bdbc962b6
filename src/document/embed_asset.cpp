// embed_asset INPUT OUTPUT: writes OUTPUT, a C++ source that defines the brotli-compressed
// bytes of INPUT as talvane::document::compressed.
#include <brotli/encode.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

// Reads the input whole, compresses it in one call and prints the bytes as decimal numbers in an
// array, with both sizes beside it.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_asset INPUT OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "embed_asset: cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Room for the worst case, as data that does not compress can grow. packed_size then drops to
  // the real length, and only that many bytes are written.
  std::vector<uint8_t> packed(BrotliEncoderMaxCompressedSize(raw.size()));
  size_t packed_size = packed.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_TEXT, raw.size(),
                             reinterpret_cast<const uint8_t*>(raw.data()), &packed_size, packed.data())) {
    std::cerr << "embed_asset: compression failed\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << "#include <cstddef>\n#include <cstdint>\nnamespace talvane::document {\n";
  // A const at namespace scope is private to its source file unless declared extern; without the
  // word, document.cpp could not link to it.
  out << "extern const std::uint8_t compressed[] = {";
  for (size_t i = 0; i < packed_size; ++i) {
    if (i % 24 == 0) out << "\n";
    out << static_cast<unsigned>(packed[i]) << ",";
  }
  out << "\n};\nextern const std::size_t compressed_size = " << packed_size << ";\n";
  out << "extern const std::size_t original_size = " << raw.size() << ";\n}\n";
  // A stream that failed to open or write stays failed, so one check here covers the steps above.
  return out ? 0 : 1;
}
