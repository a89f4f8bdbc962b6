#include "host/bindings.h"

#include <nlohmann/json.hpp>

namespace talvane {
namespace {

// Reports go straight out as `talk-key`; a failed emission is not the handler's business.
platform::ShortcutHandler talk_key_handler(std::shared_ptr<platform::EventSink> events, int number) {
  return [events = std::move(events), number](const platform::Shortcut&, platform::ShortcutState state) {
    events->emit("talk-key", nlohmann::json::array({number, state == platform::ShortcutState::Pressed}));
  };
}

}  // namespace

std::optional<std::string> bindings(platform::ShortcutService& shortcuts,
                                    const std::shared_ptr<platform::EventSink>& events, Mouse& mouse_state,
                                    const std::vector<std::string>& keys, bool mouse) {
  if (auto failure = shortcuts.unregister_all()) return failure;
  // Reports of the old pair made before it went must reach the document ahead of the answer.
  events->deliver_pending();
  mouse_state.enabled->store(false, std::memory_order_relaxed);
  if (keys.empty()) return std::nullopt;
  if (keys.size() != 2 || keys[0] == keys[1]) return "Choose two different shortcuts.";

  for (int number = 1; number <= 2; ++number) {
    const std::string& text = keys[number - 1];
    auto parsed = shortcuts.parse(text);
    if (!parsed) return parsed.error();
    if (auto failure = shortcuts.register_shortcut(parsed.value(), talk_key_handler(events, number))) {
      shortcuts.unregister_all();
      return "Cannot register " + text + ": " + *failure;
    }
  }
  mouse_state.enabled->store(mouse, std::memory_order_relaxed);
  return std::nullopt;
}

}  // namespace talvane
