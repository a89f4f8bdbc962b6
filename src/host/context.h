#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/app_context.h"

namespace talvane {

// True for a semantic version such as "0.1.0" or "1.2.3-rc.1+build.5".
bool is_semantic_version(std::string_view text);

// The fixed configuration record, the embedded asset table and the window icon.
// Throws std::runtime_error when a fixed value is invalid.
platform::AppContext build_app_context(std::vector<std::uint8_t> icon_png);

}  // namespace talvane
