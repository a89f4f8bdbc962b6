/*
 * Builds the fixed record the window shell runs from and checks its version text and icon bytes.
 * Either failure throws, so no partly filled context is returned.
 */
#include "host/context.h"

#include <regex>
#include <stdexcept>
#include <string>
#include <utility>

#include "document/document.h"

namespace talvane {

// The whole text must match, and numbers take no leading zero: "1.2.3-01" fails, while "1.2.3-0a"
// passes because a letter makes that identifier alphanumeric.
bool is_semantic_version(std::string_view text) {
  static const std::regex pattern(
      R"((0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"
      R"((-((0|[1-9]\d*|\d*[A-Za-z-][0-9A-Za-z-]*)(\.(0|[1-9]\d*|\d*[A-Za-z-][0-9A-Za-z-]*))*))?)"
      R"((\+[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?)");
  return std::regex_match(text.begin(), text.end(), pattern);
}

platform::AppContext build_app_context(std::vector<std::uint8_t> icon_png) {
  platform::AppContext context;
  context.identity = {.product_name = "Talvane", .version = "0.1.0", .identifier = "local.talvane.pilot"};
  if (!is_semantic_version(context.identity.version)) {
    throw std::runtime_error("invalid version " + context.identity.version);
  }
  context.window = {
      .label = "main",
      .path = "index.html",
      .title = "Talvane",
      .width = 1080,
      .height = 780,
      .min_width = 420,
      .min_height = 500,
  };
  // One asset, stored compressed; every path falls back to it.
  context.asset = [](std::string_view) { return document::decompress(); };
  context.icon_png = std::move(icon_png);
  // Tested on the context, since the parameter has been moved from.
  if (context.icon_png.empty()) throw std::runtime_error("the window icon is missing from the executable");
  return context;
}

}  // namespace talvane
