#pragma once
#include <string_view>

namespace talvane::platform {

// The kind of desktop the host runs on, as the document is told: "wayland", "x11" or "windows".
std::string_view desktop_kind();

}  // namespace talvane::platform
