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
// heard gets exactly one release, also when the pair it came from is replaced or dropped while
// its key is held. Relies on the shortcut service's promise that no report of a chord runs once
// unregister_all has returned.
class TalkHolds {
 public:
  // The handler of shortcut `number` (1 or 2) of the pair registered now.
  platform::ShortcutHandler handler(std::shared_ptr<platform::EventSink> events, int number);
  // The handler of toggle shortcut `number` (1 mute, 2 deafen) registered with the pair now: a
  // `toggle-key` event on each press, nothing on release. A late press of an earlier set is
  // dropped, so it cannot flip the member's microphone after the set went.
  platform::ShortcutHandler toggle_handler(std::shared_ptr<platform::EventSink> events, int number);
  // The pair is gone: a `talk-key` release for each number still down. A late report of the old
  // pair is dropped.
  void end_pair(platform::EventSink& events);

 private:
  struct State {
    std::mutex mutex;
    std::uint64_t pair = 0;
    std::array<bool, 2> down{};
  };
  // The pair registered now, which a handler made for it keeps.
  std::uint64_t current_pair() const;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The `bindings` command: registers the two talk shortcuts (or none, for an empty list)
// and switches the side buttons. `pass` says per shortcut whether the focused program gets its
// key too (missing entries: no). `toggles` holds the mute and then the deafen shortcut, each
// optional; they are registered with the pair, or alone for a seat without talk keys, and
// always taken from the focused program. nullopt on success, else the failure text.
std::optional<std::string> bindings(platform::ShortcutService& shortcuts,
                                    const std::shared_ptr<platform::EventSink>& events, TalkHolds& holds,
                                    Mouse& mouse_state, const std::vector<std::string>& keys, bool mouse,
                                    const std::vector<bool>& pass = {},
                                    const std::vector<std::optional<std::string>>& toggles = {});

}  // namespace talvane
