#include "host/bindings.h"

#include <array>
#include <nlohmann/json.hpp>

namespace talvane {
namespace {

struct TalkShortcut {
  const char* id;
  const char* description;
};
// In the order of the `keys` list: shortcut number 1, then 2.
constexpr std::array<TalkShortcut, 2> talk_shortcuts{
    {{"talk-radio", "Talk on Shared Radio"}, {"talk-all", "Talk to All Players"}}};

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

  // Parsed first, registered as one set: a desktop that confirms shortcuts asks about both at once.
  // A text that cannot be read still leaves the chords before it registered.
  std::vector<platform::ShortcutRequest> requests;
  std::optional<std::string> parse_failure;
  for (int number = 1; number <= 2; ++number) {
    auto parsed = shortcuts.parse(keys[number - 1]);
    if (!parsed) {
      parse_failure = parsed.error();
      break;
    }
    const TalkShortcut& talk = talk_shortcuts[number - 1];
    requests.push_back({talk.id, talk.description, parsed.value(), talk_key_handler(events, number)});
  }
  if (!requests.empty()) {
    // A refused set leaves nothing registered.
    if (auto failure = shortcuts.register_shortcuts(std::move(requests)))
      return "Cannot register " + keys[failure->index] + ": " + failure->text;
  }
  if (parse_failure) return parse_failure;
  mouse_state.enabled->store(mouse, std::memory_order_relaxed);
  return std::nullopt;
}

}  // namespace talvane
