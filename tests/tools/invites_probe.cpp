// Test tool: reads {"key": ..., "secret": ...} from stdin and prints one invites() result as a
// JSON array, or the failure text on stderr. The secret never comes from argv or the environment,
// so it stays out of process listings, and it is never printed.
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "invites/invites.h"

int main() {
  std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  auto args = nlohmann::json::parse(input, nullptr, false);
  if (!args.is_object() || !args.contains("key") || !args.contains("secret") || !args["key"].is_string() ||
      !args["secret"].is_string()) {
    std::cerr << "expected {\"key\": text, \"secret\": text} on stdin\n";
    return 2;
  }
  const auto result = talvane::invites::invites(args["key"].get_ref<const std::string&>(),
                                                args["secret"].get_ref<const std::string&>());
  if (!result) {
    std::cerr << result.error() << '\n';
    return 1;
  }
  std::cout << nlohmann::json(result.value()).dump() << '\n';
  return 0;
}
