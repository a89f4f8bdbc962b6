#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/shortcuts.h"

namespace talvane::platform::win32 {

// Global shortcuts as registered hot keys, each chord with every set of extra modifiers too, so
// that it fires while at least its own modifiers are held; a press means the most specific chord
// on its key. A chord that leaves its key to the focused program takes no hot key: a low-level
// keyboard hook sees its presses and passes them on. A thread of the service's own owns a message-only
// window: RegisterHotKey ties each hot key to that window, WM_HOTKEY arrives there, and while a
// chord is held the thread watches its main key with GetAsyncKeyState, since Windows reports only
// the press; a press is held for at least 50 ms. Repeated WM_HOTKEY messages of a held chord are dropped here
// (MOD_NOREPEAT is asked for, but not every system honours it). Calls from other threads are carried out on that
// thread, so chords and reports never race.
class ShortcutService final : public platform::ShortcutService {
 public:
  // Throws std::runtime_error when the thread or its window cannot be made.
  ShortcutService();
  ~ShortcutService() override;
  ShortcutService(const ShortcutService&) = delete;
  ShortcutService& operator=(const ShortcutService&) = delete;

  std::optional<std::string> unregister_all() override;
  Result<Shortcut> parse(std::string_view text) override;
  std::optional<std::string> register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) override;

 private:
  struct Chord {
    Shortcut shortcut;
    int id;  // what its reports are looked up by
    ShortcutHandler handler;
    bool held = false;
    ULONGLONG pressed_at = 0;
  };
  // One registered modifier set on a key: a chord's own, or one with extra modifiers held.
  struct HotKey {
    UINT modifiers;
    UINT key;
    int id;
  };
  struct Report {
    int id;
    ShortcutState state;
  };

  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void on_own_thread(const std::function<void()>& work);
  void run(const std::function<void(std::string failure)>& started);
  bool any_held() const;
  bool has_hot_key(UINT modifiers, UINT key) const;
  void hot_key(int id, std::vector<Report>& reports);
  // A press of `key` with `modifiers` held: the chords of one kind (hot key or watched) it means.
  void press_meant(UINT key, UINT modifiers, bool pass_through, std::vector<Report>& reports);
  static LRESULT CALLBACK keyboard_hook(int code, WPARAM wparam, LPARAM lparam);
  static UINT held_modifiers();
  void watch_releases(std::vector<Report>& reports);
  void deliver(std::vector<Report>& reports);
  std::optional<std::string> unregister_on_own_thread();

  std::thread thread_;
  DWORD thread_id_ = 0;
  HWND window_ = nullptr;
  std::vector<Chord> chords_;     // touched on the service's thread only
  std::vector<HotKey> hot_keys_;  // likewise; shared by the chords on one key
  HHOOK hook_ = nullptr;          // while a chord leaves its key to the focused program
  std::vector<Report> hooked_;    // presses the hook saw, for the loop to deliver
  int next_id_ = 1;               // never reused, so a report of a chord that is gone finds nothing
};

}  // namespace talvane::platform::win32
