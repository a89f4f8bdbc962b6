/*
 * Turns a command name and its JSON arguments into a call of host code, and the outcome into a
 * JSON answer or a failure text. dispatch_later takes `bindings` when the shortcut service asks
 * the user, and runs it on the queue's thread; dispatch answers on the caller's thread. Both paths
 * read the arguments with take_bindings and end in the same run_bindings, differing in the event
 * sink they pass.
 */
#include "host/dispatch.h"

#include <string>

#include "common/call_limits.h"
#include "host/arguments.h"
#include "invites/invites.h"

namespace talvane {

namespace {

using Answer = Result<nlohmann::json>;

using BindingsCall = Result<BindingsRequest>;

// Stops at the first argument that fails, so a call with several bad ones reports just the
// earliest in this order.
BindingsCall take_bindings(const Arguments& args, const HostServices& services) {
  auto keys = args.texts("keys");
  if (!keys) return BindingsCall::fail(keys.error());
  auto mouse = args.boolean("mouse");
  if (!mouse) return BindingsCall::fail(mouse.error());
  auto pass = args.optional_booleans("pass");
  if (!pass) return BindingsCall::fail(pass.error());
  auto toggles = args.optional_texts_or_null("toggles");
  if (!toggles) return BindingsCall::fail(toggles.error());
  auto squad = args.optional_text("squad");
  if (!squad) return BindingsCall::fail(squad.error());
  auto squad_pass = args.optional_boolean("squad_pass");
  if (!squad_pass) return BindingsCall::fail(squad_pass.error());
  // Null until the setup step has run. run_bindings dereferences the pointer unchecked, so it
  // relies on this test.
  if (!services.mouse) return BindingsCall::fail("state not managed for field `mouse_state` on command `bindings`");
  return BindingsCall::ok(
      {keys.value(), mouse.value(), pass.value(), toggles.value(), squad.value(), squad_pass.value().value_or(false)});
}

Answer run_bindings(const BindingsRequest& call, HostServices& services,
                    const std::shared_ptr<platform::EventSink>& events) {
  if (auto failure = bindings(services.shortcuts, events, *services.talk_holds, *services.mouse, call)) {
    return Answer::fail(*failure);
  }
  return Answer::ok(nullptr);
}

Answer run_bindings(const Arguments& args, HostServices& services) {
  auto call = take_bindings(args, services);
  if (!call) return Answer::fail(call.error());
  return run_bindings(call.value(), services, services.events);
}

// The window shell's sink, from another thread than the shell's: events keep the order they are
// emitted in, and an answer handed to the shell after them comes behind them, so there is
// nothing to deliver ahead of it.
class EmittedInOrder : public platform::EventSink {
 public:
  explicit EmittedInOrder(std::shared_ptr<platform::EventSink> sink) : sink_(std::move(sink)) {}
  // Only emit is forwarded: the deliver_pending that bindings() calls does not reach the wrapped
  // sink.
  bool emit(std::string_view event, const nlohmann::json& payload) override { return sink_->emit(event, payload); }

 private:
  std::shared_ptr<platform::EventSink> sink_;
};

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
  // The range is tested on the 64-bit value, before the narrowing, so a huge number cannot wrap
  // into a valid one: -5 and the largest 64-bit value both become 0.
  const int in_range = wanted < 0 || wanted > invites::kLongestSessionHours ? 0 : static_cast<int>(wanted);
  auto entries = invites::invites(key.value(), secret.value(), in_range);
  if (!entries) return Answer::fail(entries.error());
  return Answer::ok(entries.value());
}

}  // namespace

// False leaves `reply` unused. True means the call was taken: bad arguments are answered before
// returning, the rest from the queue's thread.
bool dispatch_later(std::string_view name, const nlohmann::json& args, HostServices& services, platform::Reply reply) {
  if (name != "bindings" || !services.shortcuts.asks_the_user()) return false;
  // Read before queueing, so the queued call owns its request and keeps no reference to `args`.
  auto call = take_bindings(Arguments(name, args), services);
  if (!call) {
    reply(Answer::fail(call.error()));
    return true;
  }
  // Kept for later calls, since only calls in the same queue run in order and can withdraw one
  // another.
  if (!services.later) services.later = std::make_shared<BindingsQueue>(services.shortcuts);
  auto events = std::make_shared<EmittedInOrder>(services.events);
  // `services` is captured by reference. `later` is its last member and so is destroyed first,
  // which joins the queue's thread while the other members still exist.
  services.later->push([&services, call = std::move(call).value(), events, reply = std::move(reply)] {
    reply(run_bindings(call, services, events));
  });
  return true;
}

Result<nlohmann::json> dispatch(std::string_view name, const nlohmann::json& args, HostServices& services) {
  const Arguments taken(name, args);
  if (name == "bindings") return run_bindings(taken, services);
  if (name == "local_lab") return Answer::ok(false);
  if (name == "diagnostic") return run_diagnostic(taken);
  if (name == "invites") return run_invites(taken);
  return Answer::fail("Command " + shown_prefix(name) + " not found");
}

}  // namespace talvane
