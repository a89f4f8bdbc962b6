#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace talvane::invites {

// How long a session's passes last, in hours.
inline constexpr int kDefaultSessionHours = 2;
inline constexpr int kLongestSessionHours = 24;

// Signs the room passes of one new hosted session, valid for `hours`: eight seat entries,
// index = seat, each the seat's three slot passes joined by "~" (empty middle field for seats 2 to 7).
Result<std::vector<std::string>> invites(std::string_view key, std::string_view secret,
                                         int hours = kDefaultSessionHours);

}  // namespace talvane::invites
