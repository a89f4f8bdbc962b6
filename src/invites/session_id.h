#pragma once
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace talvane::invites {

// A version 4 UUID as 32 lower-case hex digits, or nullopt when the random source fails.
std::optional<std::string> draw_session_id(const std::function<bool(std::span<unsigned char>)>& random);

}  // namespace talvane::invites
