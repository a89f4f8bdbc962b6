#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/shortcuts.h"

// Xlib stays out of this header: its macros (None, Bool, True) clash with other code.
struct _XDisplay;

namespace talvane::platform::x11 {

// Global shortcuts as passive key grabs on the root window of an X display of its own.
// A watcher thread reads the grabbed key events and reports one press per hold and one
// release when the chord's main key goes up.
class ShortcutService final : public platform::ShortcutService {
 public:
  // nullptr opens the display named by the X library's usual default.
  explicit ShortcutService(const char* display_name = nullptr);
  ~ShortcutService() override;

  std::optional<std::string> unregister_all() override;
  Result<Shortcut> parse(std::string_view text) override;
  std::optional<std::string> register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) override;

 private:
  struct Chord {
    Shortcut shortcut;
    std::uint8_t keycode;
    ShortcutHandler handler;
    bool held = false;
  };
  struct Report {
    ShortcutHandler handler;
    Shortcut shortcut;
    ShortcutState state;
  };

  std::vector<unsigned> lock_variants() const;
  void ungrab(const Chord& chord);
  void watch();
  void read_events(std::vector<Report>& reports);
  void wake_watcher();

  _XDisplay* display_ = nullptr;
  unsigned long root_ = 0;
  unsigned num_lock_mask_ = 0;
  int wake_pipe_[2] = {-1, -1};
  std::mutex mutex_;  // guards chords_ and the display between the caller and the watcher
  std::vector<Chord> chords_;
  std::atomic<bool> stopping_{false};
  std::thread watcher_;
};

}  // namespace talvane::platform::x11
