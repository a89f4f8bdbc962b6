#include "host/dispatch.h"

#include <string>

#include "host/arguments.h"
#include "invites/invites.h"

namespace talvane {

namespace {

using Answer = Result<nlohmann::json>;

Answer run_bindings(const Arguments& args, HostServices& services) {
  auto keys = args.texts("keys");
  if (!keys) return Answer::fail(keys.error());
  auto mouse = args.boolean("mouse");
  if (!mouse) return Answer::fail(mouse.error());
  if (!services.mouse) return Answer::fail("state not managed for field `mouse_state` on command `bindings`");
  if (auto failure = bindings(services.shortcuts, services.events, *services.mouse, keys.value(), mouse.value())) {
    return Answer::fail(*failure);
  }
  return Answer::ok(nullptr);
}

Answer run_diagnostic(const Arguments& args) {
  // The message is taken and dropped: nothing of it is printed or kept.
  auto message = args.text("message");
  if (!message) return Answer::fail(message.error());
  return Answer::ok(false);
}

Answer run_invites(const Arguments& args) {
  auto key = args.text("key");
  if (!key) return Answer::fail(key.error());
  auto secret = args.secret_text("secret");
  if (!secret) return Answer::fail(secret.error());
  auto hours = args.optional_integer("hours");
  if (!hours) return Answer::fail(hours.error());
  // Out of range is the signer's to say; any value past a day is out of it as 0 is.
  const auto wanted = hours.value().value_or(invites::kDefaultSessionHours);
  const int in_range = wanted < 0 || wanted > invites::kLongestSessionHours ? 0 : static_cast<int>(wanted);
  auto entries = invites::invites(key.value(), secret.value(), in_range);
  if (!entries) return Answer::fail(entries.error());
  return Answer::ok(entries.value());
}

}  // namespace

Result<nlohmann::json> dispatch(std::string_view name, const nlohmann::json& args, HostServices& services) {
  const Arguments taken(name, args);
  if (name == "bindings") return run_bindings(taken, services);
  if (name == "local_lab") return Answer::ok(false);
  if (name == "diagnostic") return run_diagnostic(taken);
  if (name == "invites") return run_invites(taken);
  return Answer::fail("Command " + std::string(name) + " not found");
}

}  // namespace talvane
