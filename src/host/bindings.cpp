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

bool talk_key(platform::EventSink& events, int number, bool pressed) {
  return events.emit("talk-key", nlohmann::json::array({number, pressed}));
}

}  // namespace

platform::ShortcutHandler TalkHolds::handler(std::shared_ptr<platform::EventSink> events, int number) {
  std::uint64_t pair = 0;
  {
    std::lock_guard lock(state_->mutex);
    pair = state_->pair;
  }
  // A failed emission is not the handler's business. The event goes out after the lock: a
  // window shell's emission may wait on the thread that ends the pair.
  return [state = state_, events = std::move(events), number, pair](const platform::Shortcut&,
                                                                    platform::ShortcutState report) {
    const bool pressed = report == platform::ShortcutState::Pressed;
    {
      std::lock_guard lock(state->mutex);
      bool& down = state->down[number - 1];
      if (state->pair != pair || down == pressed) return;
      down = pressed;
    }
    talk_key(*events, number, pressed);
  };
}

void TalkHolds::end_pair(platform::EventSink& events) {
  std::array<bool, 2> down{};
  {
    std::lock_guard lock(state_->mutex);
    ++state_->pair;
    std::swap(down, state_->down);
  }
  for (int number = 1; number <= 2; ++number)
    if (down[number - 1]) talk_key(events, number, false);
}

std::optional<std::string> bindings(platform::ShortcutService& shortcuts,
                                    const std::shared_ptr<platform::EventSink>& events, TalkHolds& holds,
                                    Mouse& mouse_state, const std::vector<std::string>& keys, bool mouse,
                                    const std::vector<bool>& pass) {
  if (auto failure = shortcuts.unregister_all()) return failure;
  holds.end_pair(*events);
  // Reports of the old pair made before it went, and the releases of its holds, must reach the
  // document ahead of the answer.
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
    platform::Shortcut shortcut = parsed.value();
    shortcut.pass_through = pass.size() >= static_cast<std::size_t>(number) && pass[number - 1];
    requests.push_back({talk.id, talk.description, shortcut, holds.handler(events, number)});
  }
  if (!requests.empty()) {
    const std::size_t count = requests.size();
    // A refused set leaves nothing registered.
    if (auto failure = shortcuts.register_shortcuts(std::move(requests))) {
      std::string named = keys[failure->index];
      if (failure->whole_set && count == 2) named = keys[0] + " and " + keys[1];
      return "Cannot register " + named + ": " + failure->text;
    }
  }
  if (parse_failure) return parse_failure;
  mouse_state.enabled->store(mouse, std::memory_order_relaxed);
  return std::nullopt;
}

}  // namespace talvane
