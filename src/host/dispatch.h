#pragma once
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "common/result.h"
#include "host/bindings.h"
#include "platform/events.h"
#include "platform/shortcuts.h"

namespace talvane {

// What commands reach besides their JSON arguments: the host's handle and managed state.
struct HostServices {
  platform::ShortcutService& shortcuts;
  std::shared_ptr<platform::EventSink> events;
  Mouse* mouse = nullptr;  // managed once the setup step has run
  std::shared_ptr<TalkHolds> talk_holds = std::make_shared<TalkHolds>();
};

// Runs the command of that exact name with its JSON argument object, synchronously.
Result<nlohmann::json> dispatch(std::string_view name, const nlohmann::json& args, HostServices& services);

}  // namespace talvane
