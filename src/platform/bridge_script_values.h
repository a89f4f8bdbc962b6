#pragma once
#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "common/call_limits.h"

namespace talvane::platform {

// The bridge script's placeholders and what each host puts in for them: its own origin, the facts
// it tells the document (a JSON object), and the bounds of a call that the host holds itself, so
// that the document refuses what the host would.
inline std::array<std::pair<std::string_view, std::string>, 4> bridge_script_values(std::string origin,
                                                                                    const nlohmann::json& facts) {
  // Plain ASCII JSON is a script literal as it stands.
  return {{{"@ORIGIN@", std::move(origin)},
           {"@FACTS@", facts.dump(-1, ' ', true)},
           {"@LONGEST_ARGUMENTS@", std::to_string(kLongestCallArguments)},
           {"@SHOWN_PREFIX@", std::to_string(kShownPrefix)}}};
}

}  // namespace talvane::platform
