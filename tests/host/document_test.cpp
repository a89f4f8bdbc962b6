/*
 * Checks that the document embedded in the program unpacks to the same bytes as the built file on
 * disk, and that its packed form takes less than half the space.
 */
#include "document/document.h"

#include <gtest/gtest.h>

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
  // Compared as a bool, so a mismatch does not print both documents.
  EXPECT_TRUE(*embedded == expected) << "the embedded document differs from dist/index.html";
  EXPECT_LT(compressed_bytes().size(), expected.size() / 2);
}

}  // namespace
}  // namespace talvane::document
