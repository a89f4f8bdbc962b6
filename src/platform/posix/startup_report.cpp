#include "platform/startup_report.h"

#include <cstdio>

namespace talvane::platform {

// A terminal shows the line, and a desktop session's log keeps what a program started from a
// menu writes there.
void report_startup_failure(const std::string& report) { std::fprintf(stderr, "%s\n", report.c_str()); }

}  // namespace talvane::platform
