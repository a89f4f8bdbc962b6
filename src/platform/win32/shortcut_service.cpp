#include "platform/win32/shortcut_service.h"

#include <algorithm>
#include <future>
#include <stdexcept>
#include <utility>

#include "common/chord_holds.h"
#include "platform/win32/shortcut_parser.h"
#include "platform/win32/system_error.h"

namespace talvane::platform::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"TalvaneShortcutService";
constexpr UINT kRunWork = WM_APP + 1;
// While a chord is held its main key is read this often; otherwise the thread sleeps in its queue.
constexpr DWORD kReleasePollMs = 10;
// A press counts as held at least this long before its key is read: a system may answer from a
// key state cached before the press for that long (wine does), which would end the hold at once.
constexpr ULONGLONG kShortestHoldMs = 50;

// Low-level hooks run on the thread that set them, while it takes its messages: each service's
// thread knows its own service.
thread_local ShortcutService* hooked_service = nullptr;

constexpr UINT kChordModifiers = MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN;

bool key_down(std::uint32_t virtual_key) { return (GetAsyncKeyState(static_cast<int>(virtual_key)) & 0x8000) != 0; }

}  // namespace

ShortcutService::ShortcutService() {
  std::promise<std::string> started;
  auto outcome = started.get_future();
  thread_ = std::thread(
      [this, &started] { run([&started](std::string failure) { started.set_value(std::move(failure)); }); });
  const std::string failure = outcome.get();
  if (!failure.empty()) {
    thread_.join();
    throw std::runtime_error("the global shortcut service could not start: " + failure);
  }
}

ShortcutService::~ShortcutService() {
  on_own_thread([this] {
    unregister_on_own_thread();
    DestroyWindow(window_);
    PostQuitMessage(0);
  });
  thread_.join();
}

Result<Shortcut> ShortcutService::parse(std::string_view text) { return parse_shortcut(text); }

std::optional<std::string> ShortcutService::unregister_all() {
  std::optional<std::string> failure;
  on_own_thread([&] { failure = unregister_on_own_thread(); });
  return failure;
}

std::optional<std::string> ShortcutService::unregister_on_own_thread() {
  std::optional<std::string> failure;
  for (const HotKey& hot_key : hot_keys_) {
    if (!UnregisterHotKey(window_, hot_key.id) && !failure) failure = failed_call_last_error("UnregisterHotKey");
  }
  hot_keys_.clear();
  chords_.clear();
  if (hook_ && !UnhookWindowsHookEx(hook_) && !failure) failure = failed_call_last_error("UnhookWindowsHookEx");
  hook_ = nullptr;
  return failure;
}

bool ShortcutService::has_hot_key(UINT modifiers, UINT key) const {
  return std::any_of(hot_keys_.begin(), hot_keys_.end(),
                     [&](const HotKey& hot_key) { return hot_key.modifiers == modifiers && hot_key.key == key; });
}

std::optional<std::string> ShortcutService::register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) {
  std::optional<std::string> failure;
  on_own_thread([&] {
    if (std::any_of(chords_.begin(), chords_.end(),
                    [&](const Chord& chord) { return chord.shortcut.same_chord(shortcut); })) {
      failure = "This shortcut is already registered";
      return;
    }
    if (shortcut.pass_through) {
      // Watched by a low-level keyboard hook that passes every key on: the focused program gets it.
      if (!hook_) hook_ = SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_hook, GetModuleHandleW(nullptr), 0);
      if (!hook_) {
        failure = failed_call_last_error("SetWindowsHookExW");
        return;
      }
      chords_.push_back({shortcut, next_id_++, std::move(handler)});
      return;
    }
    // The chord's own modifiers must be free; one of our chords on the same key may have them already.
    if (!has_hot_key(shortcut.modifiers, shortcut.key)) {
      const int id = next_id_++;
      if (!RegisterHotKey(window_, id, shortcut.modifiers | MOD_NOREPEAT, shortcut.key)) {
        const DWORD error = GetLastError();
        failure = error == ERROR_HOTKEY_ALREADY_REGISTERED ? std::string("Another program already holds this shortcut")
                                                           : "RegisterHotKey failed: " + system_message(error);
        return;
      }
      hot_keys_.push_back({shortcut.modifiers, shortcut.key, id});
    }
    // A hot key matches its modifiers exactly, and players hold Shift or Ctrl while they talk: the
    // chord is registered with every set of the other modifiers too. A set another program (or the
    // system) holds stays its own.
    const UINT extras = kChordModifiers & ~shortcut.modifiers;
    for (UINT extra = extras; extra != 0; extra = (extra - 1) & extras) {
      const UINT modifiers = shortcut.modifiers | extra;
      if (has_hot_key(modifiers, shortcut.key)) continue;
      const int id = next_id_++;
      if (RegisterHotKey(window_, id, modifiers | MOD_NOREPEAT, shortcut.key))
        hot_keys_.push_back({modifiers, shortcut.key, id});
    }
    chords_.push_back({shortcut, next_id_++, std::move(handler)});
  });
  return failure;
}

void ShortcutService::on_own_thread(const std::function<void()>& work) {
  if (GetCurrentThreadId() == thread_id_) {
    work();
    return;
  }
  // SendMessage returns once the service's thread has run the work; while it waits, this thread
  // still answers messages sent to it, so a report on its way to this thread cannot deadlock.
  SendMessageW(window_, kRunWork, 0, reinterpret_cast<LPARAM>(&work));
}

LRESULT CALLBACK ShortcutService::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunWork) {
    (*reinterpret_cast<const std::function<void()>*>(lparam))();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void ShortcutService::run(const std::function<void(std::string failure)>& started) {
  thread_id_ = GetCurrentThreadId();
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    started(failed_call_last_error("RegisterClassExW"));
    return;
  }
  window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (!window_) {
    started(failed_call_last_error("CreateWindowExW"));
    return;
  }
  hooked_service = this;
  started({});

  std::vector<Report> reports;
  for (;;) {
    MsgWaitForMultipleObjectsEx(0, nullptr, any_held() ? kReleasePollMs : INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return;
      if (message.message == WM_HOTKEY) {
        hot_key(static_cast<int>(message.wParam), reports);
      } else {
        DispatchMessageW(&message);
      }
    }
    reports.insert(reports.end(), hooked_.begin(), hooked_.end());
    hooked_.clear();
    watch_releases(reports);
    deliver(reports);
  }
}

bool ShortcutService::any_held() const {
  return std::any_of(chords_.begin(), chords_.end(), [](const Chord& chord) { return chord.held; });
}

void ShortcutService::hot_key(int id, std::vector<Report>& reports) {
  const auto hot_key = std::find_if(hot_keys_.begin(), hot_keys_.end(), [&](const HotKey& h) { return h.id == id; });
  if (hot_key != hot_keys_.end()) press_meant(hot_key->key, hot_key->modifiers, false, reports);
}

void ShortcutService::press_meant(UINT key, UINT modifiers, bool pass_through, std::vector<Report>& reports) {
  std::vector<Chord*> on_key;
  std::vector<std::uint32_t> chord_modifiers;
  for (Chord& chord : chords_)
    if (chord.shortcut.key == key) {
      on_key.push_back(&chord);
      chord_modifiers.push_back(chord.shortcut.modifiers);
    }
  // Chosen among every chord on the key, so a hot key F6 and a watched Shift+F6 still tell apart.
  for (std::size_t meant : chords_meant(chord_modifiers, modifiers)) {
    Chord& chord = *on_key[meant];
    if (chord.shortcut.pass_through != pass_through) continue;
    if (chord.held) continue;  // a held chord's WM_HOTKEY is a key repeat
    chord.held = true;
    chord.pressed_at = GetTickCount64();
    reports.push_back({chord.id, ShortcutState::Pressed});
  }
}

LRESULT CALLBACK ShortcutService::keyboard_hook(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION && hooked_service && (wparam == WM_KEYDOWN || wparam == WM_SYSKEYDOWN)) {
    const auto& key = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
    // Only the report is queued here: the hook must hand the key on at once.
    hooked_service->press_meant(key.vkCode, held_modifiers(), true, hooked_service->hooked_);
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

UINT ShortcutService::held_modifiers() {
  UINT modifiers = 0;
  if (key_down(VK_MENU)) modifiers |= MOD_ALT;
  if (key_down(VK_CONTROL)) modifiers |= MOD_CONTROL;
  if (key_down(VK_SHIFT)) modifiers |= MOD_SHIFT;
  if (key_down(VK_LWIN) || key_down(VK_RWIN)) modifiers |= MOD_WIN;
  return modifiers;
}

void ShortcutService::watch_releases(std::vector<Report>& reports) {
  const ULONGLONG now = GetTickCount64();
  std::vector<UINT> released;
  for (Chord& chord : chords_) {
    if (!chord.held || now - chord.pressed_at < kShortestHoldMs || key_down(chord.shortcut.key)) continue;
    chord.held = false;
    reports.push_back({chord.id, ShortcutState::Released});
    released.push_back(chord.shortcut.key);
  }
  if (released.empty()) return;
  // Repeats of a hold may still wait in the queue. One on a released chord's key is a new press
  // only if the key went down again since; the others count as usual. Only posted messages are
  // taken here: a call sent from another thread, which may change the chords, waits for the loop.
  MSG message;
  std::vector<int> queued;
  while (PeekMessageW(&message, window_, WM_HOTKEY, WM_HOTKEY, PM_REMOVE | PM_QS_POSTMESSAGE)) {
    queued.push_back(static_cast<int>(message.wParam));
  }
  for (int id : queued) {
    const auto hot_key = std::find_if(hot_keys_.begin(), hot_keys_.end(), [&](const HotKey& h) { return h.id == id; });
    if (hot_key == hot_keys_.end()) continue;
    const bool stale = std::find(released.begin(), released.end(), hot_key->key) != released.end();
    if (!stale || key_down(hot_key->key)) this->hot_key(id, reports);
  }
}

void ShortcutService::deliver(std::vector<Report>& reports) {
  for (const Report& report : reports) {
    // A handler may wait on the window shell, which may meanwhile unregister every chord here:
    // look each chord up afresh, so no report of a chord that is gone goes out.
    auto chord = std::find_if(chords_.begin(), chords_.end(), [&](const Chord& c) { return c.id == report.id; });
    if (chord == chords_.end()) continue;
    const ShortcutHandler handler = chord->handler;
    const Shortcut shortcut = chord->shortcut;
    handler(shortcut, report.state);
  }
  reports.clear();
}

}  // namespace talvane::platform::win32

namespace talvane::platform {

std::unique_ptr<ShortcutService> make_shortcut_service() { return std::make_unique<win32::ShortcutService>(); }

}  // namespace talvane::platform
