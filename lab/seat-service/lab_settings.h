#pragma once
#include <string>
#include <vector>

#include "common/result.h"

namespace talvane::lab {

// The lab project's key pair and where the seat service listens.
struct LabSettings {
  std::string key;
  std::string secret;
  int port = 17883;
  // The key file the pair came from (empty when it was given), and whether it was made now.
  std::string key_file;
  bool key_file_made = false;
};

// Reads --key, --secret and --port, falling back to TALVANE_LAB_KEY, TALVANE_LAB_SECRET and
// TALVANE_LAB_PORT; a pair given neither way comes from the lab's key file, made on first use.
// `env` looks a variable up (nullptr when unset).
Result<LabSettings> read_settings(const std::vector<std::string>& args, const char* (*env)(const char*));

}  // namespace talvane::lab
