// extract_icons NAME OUT SIZES CONTAINER...: copies the PNG images held in .ico and .icns
// CONTAINERs into the hicolor layout OUT/<n>x<n>/apps/NAME.png, byte for byte, and fails
// unless every size of the comma-separated SIZES is there.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using Images = std::map<unsigned, std::string_view>;  // side in pixels -> PNG bytes

constexpr std::string_view png_signature{"\x89PNG\r\n\x1a\n", 8};

// The caller must have checked that four bytes follow `at`. The cast to unsigned char matters:
// where char is signed, a byte of 0x80 or more would otherwise spread its sign over the higher
// bits. The bytes 00 01 00 00 give 256.
std::uint32_t read_le32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// As read_le32, with the highest byte first: 00 00 01 00 gives 256.
std::uint32_t read_be32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint16_t read_le16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                                                << 8);
}

// The side of a square PNG, read from its own header rather than the container's entry.
std::optional<unsigned> square_png_side(std::string_view image) {
  // A PNG opens with 8 signature bytes, then a 4-byte chunk length, the name IHDR at 12, the width
  // at 16 and the height at 20, so 24 bytes are enough to judge it. The size check comes first, as
  // the reads rely on it.
  if (image.size() < 24 || image.substr(0, 8) != png_signature || image.substr(12, 4) != "IHDR") return {};
  const auto width = read_be32(image, 16);
  if (width != read_be32(image, 20) || width == 0) return {};
  return width;
}

// The first image of a side wins, so the order of containers on the command line decides between
// duplicates. An image that is not a square PNG, such as a bitmap entry in an .ico, is passed over
// without an error.
void keep(Images& images, std::string_view image) {
  if (auto side = square_png_side(image)) images.try_emplace(*side, image);
}

bool read_ico(std::string_view file, Images& images) {
  // The 6-byte header holds a zero, the type (1 for icons) and the number of 16-byte entries that
  // follow.
  if (file.size() < 6 || read_le16(file, 0) != 0 || read_le16(file, 2) != 1) return false;
  const std::size_t count = read_le16(file, 4);
  if (file.size() < 6 + 16 * count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * i;
    const std::size_t size = read_le32(file, entry + 8);
    const std::size_t offset = read_le32(file, entry + 12);
    // Compared by subtraction, because offset + size could wrap where size_t has 32 bits. In a
    // file of 100 bytes, offset 90 with size 20 fails, since only 10 bytes remain.
    if (offset > file.size() || size > file.size() - offset) return false;
    keep(images, file.substr(offset, size));
  }
  return true;
}

bool read_icns(std::string_view file, Images& images) {
  // The header states the length of the whole file, so a cut-off file or one with bytes added at
  // the end is refused.
  if (file.size() < 8 || file.substr(0, 4) != "icns" || read_be32(file, 4) != file.size()) return false;
  for (std::size_t at = 8; at < file.size();) {
    if (file.size() - at < 8) return false;
    const std::size_t length = read_be32(file, at + 4);
    // An element's length counts its own 8-byte header. A length of 0 would leave `at` where it is
    // and loop forever, and one from 1 to 7 would make the subtraction below wrap.
    if (length < 8 || length > file.size() - at) return false;
    keep(images, file.substr(at + 8, length - 8));
    at += length;
  }
  return true;
}

std::optional<std::string> slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: extract_icons NAME OUT SIZES CONTAINER...\n";
    return 2;
  }
  const std::string name = argv[1];
  const std::filesystem::path out = argv[2];

  // Owns the bytes that the views in `images` point into, so it must live as long as they are
  // used. Map nodes stay put when more files are added, which keeps the earlier views valid.
  std::map<std::filesystem::path, std::string> contents;
  Images images;
  for (int i = 4; i < argc; ++i) {
    const std::filesystem::path path = argv[i];
    auto file = slurp(path);
    if (!file) {
      std::cerr << "extract_icons: cannot read " << path << "\n";
      return 1;
    }
    const std::string_view bytes = contents.emplace(path, std::move(*file)).first->second;
    // Any extension other than exactly ".icns" is read as an .ico.
    const bool read = path.extension() == ".icns" ? read_icns(bytes, images) : read_ico(bytes, images);
    if (!read) {
      std::cerr << "extract_icons: " << path << " is not a well-formed icon container\n";
      return 1;
    }
  }

  std::istringstream sizes(argv[3]);
  for (std::string size; std::getline(sizes, size, ',');) {
    const auto found = images.find(static_cast<unsigned>(std::stoul(size)));
    if (found == images.end()) {
      std::cerr << "extract_icons: no " << size << " pixel PNG image in the containers\n";
      return 1;
    }
    // The size's own text names the folder: "48" gives OUT/48x48/apps.
    const auto folder = out / (size + "x" + size) / "apps";
    std::filesystem::create_directories(folder);
    std::ofstream png(folder / (name + ".png"), std::ios::binary | std::ios::trunc);
    png.write(found->second.data(), static_cast<std::streamsize>(found->second.size()));
    if (!png) {
      std::cerr << "extract_icons: cannot write " << folder / (name + ".png") << "\n";
      return 1;
    }
  }
  return 0;
}
