// Test tool: reads {"key": ..., "secret": ...} from stdin and prints one invites() result as a
// JSON array, or the failure text on stderr. The secret never comes from argv or the environment,
// so it stays out of process listings, and it is never printed.
//
// With "random" (32 hex digits, the bytes the session id is drawn from) and "now" (seconds since
// the epoch) the call signs with those instead of the system's sources, so two builds of the
// signer can be compared byte for byte.
#include <algorithm>
#include <chrono>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "invites/sources.h"

namespace {

std::optional<std::vector<unsigned char>> hex_bytes(const std::string& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    const int high = digit(text[i]), low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return bytes;
}

std::optional<talvane::invites::SigningSources> fixed_sources(const nlohmann::json& args) {
  if (!args.contains("random") && !args.contains("now")) return talvane::invites::system_sources();
  if (!args["random"].is_string() || !args["now"].is_number_integer()) return std::nullopt;
  auto random = hex_bytes(args["random"].get<std::string>());
  if (!random) return std::nullopt;
  const std::chrono::system_clock::time_point now{std::chrono::seconds(args["now"].get<std::int64_t>())};
  return talvane::invites::SigningSources{
      [bytes = *random](std::span<unsigned char> out) {
        if (out.size() != bytes.size()) return false;
        std::copy(bytes.begin(), bytes.end(), out.begin());
        return true;
      },
      [now] { return now; },
  };
}

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): a test tool; what it throws fails the test with the runtime's report.
int main() {
  std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  auto args = nlohmann::json::parse(input, nullptr, false);
  const auto sources = args.is_object() ? fixed_sources(args) : std::nullopt;
  if (!args.is_object() || !args.contains("key") || !args.contains("secret") || !args["key"].is_string() ||
      !args["secret"].is_string() || !sources) {
    std::cerr << "expected {\"key\": text, \"secret\": text} on stdin, with \"random\" (32 hex digits) and "
                 "\"now\" (seconds) together or not at all\n";
    return 2;
  }
  const auto result = talvane::invites::invites(args["key"].get_ref<const std::string&>(),
                                                args["secret"].get_ref<const std::string&>(), *sources);
  if (!result) {
    std::cerr << result.error() << '\n';
    return 1;
  }
  std::cout << nlohmann::json(result.value()).dump() << '\n';
  return 0;
}
