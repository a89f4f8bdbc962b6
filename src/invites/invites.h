#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace talvane::invites {

// Signs the room passes of one new hosted session: eight seat entries, index = seat,
// each the seat's three slot passes joined by "~" (empty middle field for seats 2 to 7).
Result<std::vector<std::string>> invites(std::string_view key, std::string_view secret);

}  // namespace talvane::invites
