#pragma once
#include <string>

namespace talvane::platform {

// Tells the user why the host could not start: one line on standard error and, where the
// program has no console to show that line, in a way the user sees as well.
void report_startup_failure(const std::string& report);

}  // namespace talvane::platform
