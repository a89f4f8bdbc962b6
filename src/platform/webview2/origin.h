#pragma once
#include <string_view>

namespace talvane::platform::webview2 {

// The host's private origin. The name is reserved and never resolves, so the document can only
// come from the host, which answers every request under it from memory; https makes the page a
// secure context.
inline constexpr std::wstring_view kOrigin = L"https://talvane.example";

// True for an address of the host's own origin: exactly the origin, or the origin and a path.
inline bool is_own_origin(std::wstring_view uri) {
  return uri.starts_with(kOrigin) && (uri.size() == kOrigin.size() || uri[kOrigin.size()] == L'/');
}

}  // namespace talvane::platform::webview2
