#include "seat-service/lab_settings.h"

#include <charconv>

namespace talvane::lab {
namespace {

using Settings = Result<LabSettings>;

bool parse_port(std::string_view text, int& port) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) return false;
  port = value;
  return true;
}

// A value never starts with "--": "--key --secret x" lacks the key, it does not set it to "--secret".
bool is_option(std::string_view word) { return word.starts_with("--"); }

}  // namespace

Result<LabSettings> read_settings(const std::vector<std::string>& args, const char* (*env)(const char*)) {
  LabSettings settings;
  if (const char* key = env("TALVANE_LAB_KEY")) settings.key = key;
  if (const char* secret = env("TALVANE_LAB_SECRET")) settings.secret = secret;
  if (const char* port = env("TALVANE_LAB_PORT")) {
    if (!parse_port(port, settings.port)) return Settings::fail("TALVANE_LAB_PORT must be a port number 1 to 65535");
  }
  // An error names an option only by what the program knows of it: a word it did not expect may
  // be a secret out of place, so it is never repeated.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (!is_option(option)) return Settings::fail("unexpected argument (use --key, --secret or --port)");
    if (option != "--key" && option != "--secret" && option != "--port") {
      return Settings::fail("unknown option " + option + " (use --key, --secret or --port)");
    }
    if (i + 1 >= args.size() || is_option(args[i + 1])) return Settings::fail(option + " needs a value");
    const std::string& value = args[++i];
    if (option == "--key") settings.key = value;
    if (option == "--secret") settings.secret = value;
    if (option == "--port" && !parse_port(value, settings.port)) {
      return Settings::fail("--port must be a port number 1 to 65535");
    }
  }
  if (settings.key.empty() || settings.secret.empty())
    return Settings::fail("the lab key and secret must not be empty");
  return Settings::ok(std::move(settings));
}

}  // namespace talvane::lab
