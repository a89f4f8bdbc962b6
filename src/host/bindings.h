#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/shortcuts.h"

namespace talvane {

// The host's managed state: whether the mouse side buttons talk. Shared with the poller.
struct Mouse {
  std::shared_ptr<std::atomic<bool>> enabled = std::make_shared<std::atomic<bool>>(false);
};

// The talk shortcuts as the document was told of them: which numbers are down. Every press it
// heard gets exactly one release, also when the set it came from is replaced or dropped while
// its key is held. Relies on the shortcut service's promise that no report of a chord runs once
// unregister_all has returned.
class TalkHolds {
 public:
  // The squad's shortcut number in `talk-key` events, after the pair's 1 (radio) and 2 (all).
  static constexpr int kSquad = 3;

  // The handler of talk shortcut `number` (1, 2 or kSquad) of the set registered now.
  platform::ShortcutHandler handler(std::shared_ptr<platform::EventSink> events, int number);
  // The handler of toggle shortcut `number` (1 mute, 2 deafen) of the set registered now: a
  // `toggle-key` event on each press, nothing on release. A late press of an earlier set is
  // dropped, so it cannot flip the member's microphone after the set went.
  platform::ShortcutHandler toggle_handler(std::shared_ptr<platform::EventSink> events, int number);
  // The set is gone: a `talk-key` release for each number still down. A late report of the old
  // set is dropped.
  void end_set(platform::EventSink& events);

 private:
  struct State {
    std::mutex mutex;
    std::uint64_t set = 0;
    std::array<bool, kSquad> down{};
  };
  // The set registered now, which a handler made for it keeps.
  std::uint64_t current_set() const;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// What the document asks the `bindings` command to bind.
struct BindingsRequest {
  // The two talk shortcuts, radio then all, or none.
  std::vector<std::string> keys{};
  // Whether the side buttons talk.
  bool mouse = false;
  // Per talk shortcut of the pair: the focused program gets its key too (missing entries: no).
  std::vector<bool> pass{};
  // The mute and then the deafen shortcut, each optional; always taken from the focused program.
  std::vector<std::optional<std::string>> toggles{};
  // The squad's push-to-talk shortcut, if any, and whether the focused program gets its key too.
  std::optional<std::string> squad{};
  bool squad_pass = false;
};

// The `bindings` command: registers the shortcuts asked for (none for a request without any),
// the pair, the squad's and the toggles as one set, and switches the side buttons. nullopt on
// success, else the failure text.
std::optional<std::string> bindings(platform::ShortcutService& shortcuts,
                                    const std::shared_ptr<platform::EventSink>& events, TalkHolds& holds,
                                    Mouse& mouse_state, const BindingsRequest& request);

}  // namespace talvane
