#pragma once
#include <span>
#include <string>

namespace talvane::invites {

// The URL- and file-name-safe base64 alphabet, without "=" padding.
std::string base64url(std::span<const unsigned char> bytes);
// The same, added to the end of `text`.
void append_base64url(std::string& text, std::span<const unsigned char> bytes);

}  // namespace talvane::invites
