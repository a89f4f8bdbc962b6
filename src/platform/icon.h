#pragma once
#include <cstdint>
#include <vector>

namespace talvane::platform {

// The executable's own window icon, as PNG bytes.
std::vector<std::uint8_t> application_icon();

}  // namespace talvane::platform
