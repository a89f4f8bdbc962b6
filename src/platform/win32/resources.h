#pragma once

namespace talvane::platform::win32 {

// The executable's icon group, the one Windows shows for the program and its window.
inline constexpr int kIconGroup = 32512;

}  // namespace talvane::platform::win32
