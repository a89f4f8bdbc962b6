#pragma once
#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "invites/invites.h"

namespace talvane::invites {

// What one signing call draws from the system; tests put their own in.
struct SigningSources {
  std::function<bool(std::span<unsigned char>)> random;  // fills the span; false on failure
  std::function<std::chrono::system_clock::time_point()> clock;
};

// The operating system's secure random source and wall clock.
SigningSources system_sources();

Result<std::vector<std::string>> invites(std::string_view key, std::string_view secret, const SigningSources& sources,
                                         int hours = kDefaultSessionHours);

}  // namespace talvane::invites
