/*
 * Checks which texts count as semantic versions, and what build_app_context makes from icon bytes:
 * the fixed identity, the settings of the main window and an asset lookup. The lookup is compared
 * with the document decompressed separately.
 */
#include "host/context.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

#include "document/document.h"

namespace talvane {
namespace {

TEST(SemanticVersion, AcceptsOnlyWellFormedVersions) {
  const struct {
    // Printed on failure to name the case; "01.1.0" is there because a number may not start with a
    // zero.
    const char* text;
    bool valid;
  } cases[] = {
      {"0.1.0", true},    {"1.2.3-rc.1+build.5", true},
      {"10.20.30", true}, {"1.0.0-alpha", true},
      {"0.1", false},     {"01.1.0", false},
      {"1.2.3-", false},  {"1.2.3-01", false},
      {"v0.1.0", false},  {"", false},
      {"0.1.0 ", false},  {"1.2.3+", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_semantic_version(c.text), c.valid) << c.text;
}

TEST(AppContext, HoldsTheOneWindowAndServesTheDocumentForEveryPath) {
  // The four bytes that open a PNG file are enough of an icon here.
  const auto context = build_app_context({0x89, 'P', 'N', 'G'});
  EXPECT_EQ(context.identity.product_name, "Talvane");
  EXPECT_EQ(context.identity.version, "0.1.0");
  EXPECT_EQ(context.identity.identifier, "local.talvane.pilot");
  const auto& window = context.window;
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.path, "index.html");
  EXPECT_EQ(window.title, "Talvane");
  EXPECT_EQ((std::array{window.width, window.height, window.min_width, window.min_height}),
            (std::array{1080, 780, 420, 500}));
  EXPECT_TRUE(window.resizable && window.decorations && window.visible && window.focused);

  const auto document = document::decompress();
  ASSERT_TRUE(document.has_value());
  for (const char* path : {"/index.html", "/", "/missing.js", "/deep/a/b/c.png"}) {
    // An unknown path gets the page too, not an error.
    EXPECT_EQ(context.asset(path), document) << path;
  }
}

TEST(AppContext, FailsWithoutTheWindowIcon) { EXPECT_THROW(build_app_context({}), std::runtime_error); }

}  // namespace
}  // namespace talvane
