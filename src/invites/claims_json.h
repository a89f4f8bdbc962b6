#pragma once
#include <string>

#include "invites/room_pass.h"

namespace talvane::invites {

// The claims of a pass as compact JSON, members in the order the server and the reader expect.
// Throws nlohmann::json::exception on text that is not UTF-8.
std::string claims_json(const PassClaims& claims);

}  // namespace talvane::invites
