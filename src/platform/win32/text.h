#pragma once
#include <string>
#include <string_view>

namespace talvane::platform::win32 {

// UTF-8 to UTF-16 and back, for the wide-character Windows API. Invalid sequences become U+FFFD.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

}  // namespace talvane::platform::win32
