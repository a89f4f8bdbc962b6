#pragma once
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "common/result.h"
#include "host/bindings.h"
#include "host/bindings_queue.h"
#include "platform/events.h"
#include "platform/shortcuts.h"
#include "platform/window_shell.h"

namespace talvane {

// What commands reach besides their JSON arguments: the host's handle and managed state.
struct HostServices {
  platform::ShortcutService& shortcuts;
  std::shared_ptr<platform::EventSink> events;
  Mouse* mouse = nullptr;  // managed once the setup step has run
  std::shared_ptr<TalkHolds> talk_holds = std::make_shared<TalkHolds>();
  std::shared_ptr<BindingsQueue> later = nullptr;  // made by the first call that waits on the user
};

// Runs the command of that exact name with its JSON argument object, synchronously.
Result<nlohmann::json> dispatch(std::string_view name, const nlohmann::json& args, HostServices& services);

// Takes the calls that may wait on the user, and answers them through `reply` once done: `bindings`
// where the shortcut service asks the user to confirm. False for every other call, which
// dispatch() answers at once.
bool dispatch_later(std::string_view name, const nlohmann::json& args, HostServices& services, platform::Reply reply);

}  // namespace talvane
