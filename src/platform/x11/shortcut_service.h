#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "common/chord_holds.h"
#include "platform/shortcuts.h"
#include "platform/x11/connection.h"
#include "platform/x11/keyboard_map.h"

namespace talvane::platform::x11 {

// Global shortcuts as passive key grabs on the root window, on a connection of its own. A chord
// fires while at least its own modifiers are held. A chord that leaves its key to the focused
// program is not grabbed: its presses come from XInput 2 raw key events. A grab takes the
// keyboard when its chord goes down: the watcher
// thread hands the keyboard straight back, so the focused program keeps getting every other key, and learns that the
// chord's main key went up from XInput 2 raw key events, which come whoever has the focus.
// Keycodes and lock variants follow the server's keyboard map as it changes.
class ShortcutService final : public platform::ShortcutService {
 public:
  // nullptr opens the display named by the usual default.
  explicit ShortcutService(const char* display_name = nullptr);
  ~ShortcutService() override;

  std::optional<std::string> unregister_all() override;
  Result<Shortcut> parse(std::string_view text) override;
  std::optional<std::string> register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) override;
  void on_connection_lost(ConnectionLost handler) override;

 private:
  struct Chord {
    Shortcut shortcut;
    std::size_t hold;                    // its number in holds_
    std::uint8_t keycode = 0;            // where it is grabbed now; 0 while no key carries it
    std::uint16_t locks = 0;             // the lock bits it is grabbed with
    std::vector<std::uint16_t> grabbed;  // the modifier sets grabbed on its keycode for it
  };

  std::optional<std::string> grab(Chord& chord);
  // Lets go of the chord's grabs, except those another chord on the same key still needs.
  void ungrab(Chord& chord);
  bool grabbed_by_another(const Chord& chord, std::uint16_t modifiers) const;
  void follow_keyboard_map();
  void watch();
  void handle(const xcb_generic_event_t* event);
  // A press of `keycode` with the modifier `state`: reports the chords it means of one kind,
  // grabbed or watched.
  void press_chords(std::uint8_t keycode, std::uint16_t state, bool pass_through);
  void raw_press(std::uint8_t keycode);
  void wake_watcher();

  Connection connection_;
  bool usable_ = false;  // the connection is open, raw key events come and the watcher runs
  int wake_pipe_[2] = {-1, -1};
  std::mutex mutex_;  // guards chords_, keyboard_ and the grab requests between callers and the watcher
  KeyboardMap keyboard_;
  std::vector<Chord> chords_;
  ChordHolds holds_;
  std::atomic<bool> stopping_{false};
  std::thread watcher_;
};

}  // namespace talvane::platform::x11
