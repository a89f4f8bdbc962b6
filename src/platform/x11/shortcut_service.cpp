#include "platform/x11/shortcut_service.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "platform/x11/error_trap.h"
#include "platform/x11/shortcut_parser.h"

namespace talvane::platform::x11 {
namespace {

constexpr unsigned chord_modifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

unsigned find_num_lock_mask(Display* display) {
  const KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(display);
  unsigned mask = 0;
  for (int modifier = 0; map && num_lock && modifier < 8; ++modifier)
    for (int i = 0; i < map->max_keypermod; ++i)
      if (map->modifiermap[modifier * map->max_keypermod + i] == num_lock) mask = 1u << modifier;
  if (map) XFreeModifiermap(map);
  return mask;
}

}  // namespace

ShortcutService::ShortcutService(const char* display_name) {
  XInitThreads();
  display_ = XOpenDisplay(display_name);
  if (!display_) return;
  root_ = DefaultRootWindow(display_);
  num_lock_mask_ = find_num_lock_mask(display_);
  // The server then sends repeated presses without releases in between while a key is held.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display_, True, &supported);
  if (pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    XCloseDisplay(display_);
    display_ = nullptr;
    return;
  }
  watcher_ = std::thread([this] { watch(); });
}

ShortcutService::~ShortcutService() {
  if (!display_) return;
  stopping_ = true;
  wake_watcher();
  watcher_.join();
  unregister_all();
  XCloseDisplay(display_);
  close(wake_pipe_[0]);
  close(wake_pipe_[1]);
}

Result<Shortcut> ShortcutService::parse(std::string_view text) { return parse_shortcut(text); }

std::vector<unsigned> ShortcutService::lock_variants() const {
  std::vector<unsigned> variants{0, LockMask};
  if (num_lock_mask_) {
    variants.push_back(num_lock_mask_);
    variants.push_back(num_lock_mask_ | LockMask);
  }
  return variants;
}

void ShortcutService::ungrab(const Chord& chord) {
  for (unsigned extra : lock_variants()) XUngrabKey(display_, chord.keycode, chord.shortcut.modifiers | extra, root_);
}

std::optional<std::string> ShortcutService::unregister_all() {
  if (!display_) return std::nullopt;
  {
    std::lock_guard lock(mutex_);
    for (const Chord& chord : chords_) ungrab(chord);
    chords_.clear();
    XSync(display_, False);
  }
  wake_watcher();
  return std::nullopt;
}

std::optional<std::string> ShortcutService::register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) {
  if (!display_) return "no X display is available";
  std::optional<std::string> failure;
  {
    std::lock_guard lock(mutex_);
    const KeyCode keycode = XKeysymToKeycode(display_, shortcut.key);
    if (keycode == 0) return "the key is not on this keyboard";
    const bool taken = std::any_of(chords_.begin(), chords_.end(), [&](const Chord& chord) {
      return chord.keycode == keycode && chord.shortcut.modifiers == shortcut.modifiers;
    });
    if (taken) return "the shortcut is already registered";

    Chord chord{shortcut, keycode, std::move(handler)};
    int error = 0;
    {
      ErrorTrap trap(display_);
      for (unsigned extra : lock_variants())
        XGrabKey(display_, keycode, shortcut.modifiers | extra, root_, False, GrabModeAsync, GrabModeAsync);
      error = trap.sync();
      if (error) ungrab(chord);
    }
    if (error == BadAccess)
      failure = "another program already holds this shortcut";
    else if (error)
      failure = "the X server refused the key grab (error " + std::to_string(error) + ")";
    else
      chords_.push_back(std::move(chord));
  }
  wake_watcher();
  return failure;
}

void ShortcutService::wake_watcher() {
  const char byte = 0;
  // A full pipe already wakes the watcher, so a failed write loses nothing.
  [[maybe_unused]] auto written = write(wake_pipe_[1], &byte, 1);
}

void ShortcutService::watch() {
  std::vector<Report> reports;
  while (!stopping_) {
    {
      std::lock_guard lock(mutex_);
      read_events(reports);
    }
    // Handlers run unlocked: they may wait on the window shell, which may be inside register.
    for (const Report& report : reports) report.handler(report.shortcut, report.state);
    reports.clear();

    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (read(wake_pipe_[0], drain, sizeof drain) > 0) {
      }
    }
  }
}

void ShortcutService::read_events(std::vector<Report>& reports) {
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type != KeyPress && event.type != KeyRelease) continue;
    const XKeyEvent& key = event.xkey;
    for (Chord& chord : chords_) {
      if (chord.keycode != key.keycode) continue;
      if (event.type == KeyPress && !chord.held && (key.state & chord_modifiers) == chord.shortcut.modifiers) {
        chord.held = true;
        reports.push_back({chord.handler, chord.shortcut, ShortcutState::Pressed});
      } else if (event.type == KeyRelease && chord.held) {
        chord.held = false;
        reports.push_back({chord.handler, chord.shortcut, ShortcutState::Released});
      }
    }
  }
}

}  // namespace talvane::platform::x11
