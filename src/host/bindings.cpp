#include "host/bindings.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

namespace talvane {
namespace {

// What a shortcut does, in the words a desktop may show for it.
struct Action {
  const char* id;
  const char* description;
};
// In the order of the `keys` list: shortcut number 1, then 2.
constexpr std::array<Action, 2> talk_shortcuts{
    {{"talk-radio", "Talk on Shared Radio"}, {"talk-all", "Talk to All Players"}}};
constexpr Action squad_shortcut{"talk-squad", "Talk to my squad"};
// In the order of the `toggles` list: toggle number 1, then 2.
constexpr std::array<Action, 2> toggle_shortcuts{{{"toggle-mute", "Mute my microphone"}, {"toggle-deafen", "Deafen"}}};

// One chord asked for, before it is parsed.
struct Wanted {
  std::string text;
  Action action;
  platform::ShortcutHandler handler;
  bool pass_through = false;
};

// "F6", "F6 and F7", "F6, F7 and F8": every chord a refusal of the whole set covers.
std::string named_together(const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += i + 1 == texts.size() ? " and " : ", ";
    out += texts[i];
  }
  return out;
}

bool talk_key(platform::EventSink& events, int number, bool pressed) {
  return events.emit("talk-key", nlohmann::json::array({number, pressed}));
}

}  // namespace

std::uint64_t TalkHolds::current_set() const {
  std::lock_guard lock(state_->mutex);
  return state_->set;
}

platform::ShortcutHandler TalkHolds::handler(std::shared_ptr<platform::EventSink> events, int number) {
  const std::uint64_t set = current_set();
  // A failed emission is not the handler's business. The event goes out after the lock: a
  // window shell's emission may wait on the thread that ends the set.
  return [state = state_, events = std::move(events), number, set](const platform::Shortcut&,
                                                                   platform::ShortcutState report) {
    const bool pressed = report == platform::ShortcutState::Pressed;
    {
      std::lock_guard lock(state->mutex);
      bool& down = state->down[number - 1];
      if (state->set != set || down == pressed) return;
      down = pressed;
    }
    talk_key(*events, number, pressed);
  };
}

platform::ShortcutHandler TalkHolds::toggle_handler(std::shared_ptr<platform::EventSink> events, int number) {
  const std::uint64_t set = current_set();
  return [state = state_, events = std::move(events), number, set](const platform::Shortcut&,
                                                                   platform::ShortcutState report) {
    if (report != platform::ShortcutState::Pressed) return;
    {
      std::lock_guard lock(state->mutex);
      if (state->set != set) return;
    }
    events->emit("toggle-key", number);
  };
}

void TalkHolds::end_set(platform::EventSink& events) {
  std::array<bool, kSquad> down{};
  {
    std::lock_guard lock(state_->mutex);
    ++state_->set;
    std::swap(down, state_->down);
  }
  for (int number = 1; number <= kSquad; ++number)
    if (down[number - 1]) talk_key(events, number, false);
}

std::optional<std::string> bindings(platform::ShortcutService& shortcuts,
                                    const std::shared_ptr<platform::EventSink>& events, TalkHolds& holds,
                                    Mouse& mouse_state, const BindingsRequest& request) {
  const auto& [keys, mouse, pass, toggles, squad, squad_pass] = request;
  if (auto failure = shortcuts.unregister_all()) return failure;
  holds.end_set(*events);
  // Reports of the old set made before it went, and the releases of its holds, must reach the
  // document ahead of the answer.
  events->deliver_pending();
  mouse_state.enabled->store(false, std::memory_order_relaxed);
  const bool any_toggle = std::any_of(toggles.begin(), toggles.end(), [](const auto& t) { return t.has_value(); });
  if (keys.empty() && !squad && !any_toggle) return std::nullopt;
  if (!keys.empty() && (keys.size() != 2 || keys[0] == keys[1])) return "Choose two different shortcuts.";
  if (toggles.size() > toggle_shortcuts.size()) return "Choose one mute and one deafen shortcut at most.";

  // In the order they are registered: the talk pair, the squad's, then the toggles chosen.
  std::vector<Wanted> wanted;
  for (std::size_t n = 1; n <= keys.size(); ++n) {
    const bool passed = pass.size() >= n && pass[n - 1];
    wanted.push_back({keys[n - 1], talk_shortcuts[n - 1], holds.handler(events, static_cast<int>(n)), passed});
  }
  if (squad) wanted.push_back({*squad, squad_shortcut, holds.handler(events, TalkHolds::kSquad), squad_pass});
  for (std::size_t n = 1; n <= toggles.size(); ++n) {
    if (!toggles[n - 1]) continue;
    // One press, one change: a toggle left to the game as well would flip on a key it uses.
    wanted.push_back(
        {*toggles[n - 1], toggle_shortcuts[n - 1], holds.toggle_handler(events, static_cast<int>(n)), false});
  }
  for (std::size_t i = 0; i < wanted.size(); ++i)
    for (std::size_t j = i + 1; j < wanted.size(); ++j)
      if (wanted[i].text == wanted[j].text) return "Choose a different shortcut for each action.";

  // Parsed first, registered as one set: a desktop that confirms shortcuts asks about all at once.
  // A text that cannot be read still leaves the chords before it registered.
  std::vector<platform::ShortcutRequest> requests;
  std::vector<std::string> texts;
  std::optional<std::string> parse_failure;
  for (Wanted& chord : wanted) {
    auto parsed = shortcuts.parse(chord.text);
    if (!parsed) {
      parse_failure = parsed.error();
      break;
    }
    platform::Shortcut shortcut = parsed.value();
    shortcut.pass_through = chord.pass_through;
    requests.push_back({chord.action.id, chord.action.description, shortcut, std::move(chord.handler)});
    texts.push_back(chord.text);
  }
  if (!requests.empty()) {
    // A refused set leaves nothing registered.
    if (auto failure = shortcuts.register_shortcuts(std::move(requests))) {
      const std::string named = failure->whole_set ? named_together(texts) : texts[failure->index];
      return "Cannot register " + named + ": " + failure->text;
    }
  }
  if (parse_failure) return parse_failure;
  // The side buttons talk as the talk pair does: not for a seat without it.
  mouse_state.enabled->store(mouse && !keys.empty(), std::memory_order_relaxed);
  return std::nullopt;
}

}  // namespace talvane
