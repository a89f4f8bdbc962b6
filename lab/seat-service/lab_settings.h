#pragma once
#include <string>
#include <vector>

#include "common/result.h"

namespace talvane::lab {

// The lab project's credentials and where the seat service listens. The defaults are the
// key pair a LiveKit server accepts in development mode.
struct LabSettings {
  std::string key = "devkey";
  std::string secret = "secret";
  int port = 17883;
};

// Reads --key, --secret and --port, falling back to TALVANE_LAB_KEY, TALVANE_LAB_SECRET and
// TALVANE_LAB_PORT; `env` looks a variable up (nullptr when unset).
Result<LabSettings> read_settings(const std::vector<std::string>& args, const char* (*env)(const char*));

}  // namespace talvane::lab
