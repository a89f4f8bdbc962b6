#include "document/document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace talvane::document {
namespace {

TEST(EmbeddedDocument, IsTheBuiltDocumentByteForByte) {
  std::ifstream built(TALVANE_UI_DIST, std::ios::binary);
  ASSERT_TRUE(built) << TALVANE_UI_DIST;
  const std::string expected((std::istreambuf_iterator<char>(built)), std::istreambuf_iterator<char>());
  const auto embedded = decompress();
  ASSERT_TRUE(embedded);
  EXPECT_EQ(embedded->size(), expected.size());
  EXPECT_TRUE(*embedded == expected) << "the embedded document differs from the built one";
  EXPECT_LT(compressed_bytes().size(), expected.size() / 2);
}

// A Linux and a Windows build each make their own document; one written into the sources would
// be shared by both, and by whichever built last.
TEST(EmbeddedDocument, IsBuiltInsideTheBuildFolderAndNowhereInTheSources) {
  namespace fs = std::filesystem;
  const auto built = fs::weakly_canonical(TALVANE_UI_DIST);
  const auto build = fs::weakly_canonical(TALVANE_BUILD_DIR);
  EXPECT_EQ(std::mismatch(build.begin(), build.end(), built.begin(), built.end()).first, build.end()) << built;
  EXPECT_FALSE(fs::exists(fs::path(TALVANE_SOURCE_DIR) / "dist"))
      << "dist/ in the sources: no build writes it any more, so it is left from an older one";
}

}  // namespace
}  // namespace talvane::document
