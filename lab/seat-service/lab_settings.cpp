/*
 * Settles the lab's settings by layers: the defaults, then the environment, then the command line,
 * each overwriting the one before. A fault returns at once with a text for the user. The key file
 * is looked for only when neither half of the pair was given, so a given pair leaves no file read
 * or made.
 */
#include "seat-service/lab_settings.h"

#include <charconv>

#include "seat-service/lab_key_file.h"

namespace talvane::lab {
namespace {

using Settings = Result<LabSettings>;

// The text must be a number from end to end: the end check refuses "80x", and a sign or space in
// front fails too. `port` is written only on success, so a refused text leaves the earlier value.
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
  // Tracked apart from the texts, so a variable set to an empty string counts as given and is
  // refused below instead of falling through to the key file.
  bool given_key = false;
  bool given_secret = false;
  if (const char* key = env("TALVANE_LAB_KEY")) {
    settings.key = key;
    given_key = true;
  }
  if (const char* secret = env("TALVANE_LAB_SECRET")) {
    settings.secret = secret;
    given_secret = true;
  }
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
    // Steps onto the value, so the loop's own increment lands on the next option. A repeated
    // option overwrites the earlier one.
    const std::string& value = args[++i];
    if (option == "--key") {
      settings.key = value;
      given_key = true;
    }
    if (option == "--secret") {
      settings.secret = value;
      given_secret = true;
    }
    if (option == "--port" && !parse_port(value, settings.port)) {
      return Settings::fail("--port must be a port number 1 to 65535");
    }
  }
  // The halves may come from different layers, say the key from the environment and the secret
  // from --secret; only one half alone is refused.
  if (given_key != given_secret) {
    return Settings::fail(
        "give the lab key and secret together (--key and --secret, or TALVANE_LAB_KEY and TALVANE_LAB_SECRET), "
        "or neither to use the lab's key file");
  }
  if (given_key) {
    if (settings.key.empty() || settings.secret.empty()) {
      return Settings::fail("the lab key and secret must not be empty");
    }
    return Settings::ok(std::move(settings));
  }
  const auto path = key_file_path(env);
  if (!path) return Settings::fail(path.error());
  auto file = load_or_make_key_file(path.value());
  if (!file) return Settings::fail(file.error());
  KeyFile loaded = std::move(file).value();
  settings.key = std::move(loaded.pair.key);
  settings.secret = std::move(loaded.pair.secret);
  // Set on this path alone: main() takes a non-empty name as the sign that the pair came from a
  // file.
  settings.key_file = path.value();
  settings.key_file_made = loaded.made;
  return Settings::ok(std::move(settings));
}

}  // namespace talvane::lab
