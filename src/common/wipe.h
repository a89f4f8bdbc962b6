#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace talvane {

// Overwrites a text's bytes in place (the compiler may not drop it), so a secret does not
// linger in freed memory.
void wipe(std::string& text);

// Wipes every string value of a JSON value, nested ones included, in place.
void wipe_strings(nlohmann::json& value);

}  // namespace talvane
