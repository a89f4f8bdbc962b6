#include "platform/startup_report.h"

#include <cstdio>

namespace talvane::platform {

// Started from a terminal or a desktop entry, the host's standard error is where the desktop
// keeps what a program reports.
void report_startup_failure(const std::string& report) { std::fprintf(stderr, "%s\n", report.c_str()); }

}  // namespace talvane::platform
