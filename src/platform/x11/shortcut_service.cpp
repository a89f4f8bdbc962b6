#include "platform/x11/shortcut_service.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cstdlib>

#include "platform/x11/reply.h"
#include "platform/x11/shortcut_parser.h"

namespace talvane::platform::x11 {
namespace {

constexpr std::uint16_t chord_modifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

using Error = Reply<xcb_generic_error_t>;

// Every combination of the bits, none included.
std::vector<std::uint16_t> subsets(std::uint16_t bits) {
  std::vector<std::uint16_t> variants;
  for (std::uint16_t subset = bits;; subset = (subset - 1) & bits) {
    variants.push_back(subset);
    if (subset == 0) return variants;
  }
}

// Keys going down (for chords that leave the key to the focused program) and up, from every
// master keyboard, whoever has the focus and without taking anything from it.
bool select_raw_keys(const Connection& connection) {
  struct {
    xcb_input_event_mask_t head;
    std::uint32_t bits;
  } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
         XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
  Error error(xcb_request_check(
      connection.get(), xcb_input_xi_select_events_checked(connection.get(), connection.root(), 1, &mask.head)));
  return !error;
}

}  // namespace

ShortcutService::ShortcutService(const char* display_name) : connection_(display_name) {
  if (connection_.lost() || !select_raw_keys(connection_)) return;
  if (pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  keyboard_ = KeyboardMap::read(connection_.get());
  usable_ = true;
  watcher_ = std::thread([this] { watch(); });
}

ShortcutService::~ShortcutService() {
  if (usable_) {
    stopping_ = true;
    wake_watcher();
    watcher_.join();
    unregister_all();
  }
  for (int fd : wake_pipe_)
    if (fd >= 0) close(fd);
}

Result<Shortcut> ShortcutService::parse(std::string_view text) { return parse_shortcut(text); }

void ShortcutService::on_connection_lost(ConnectionLost handler) { connection_.on_lost(std::move(handler)); }

std::optional<std::string> ShortcutService::grab(Chord& chord) {
  chord.keycode = keyboard_.keycode(chord.shortcut.key);
  chord.locks = keyboard_.lock_modifiers(chord_modifiers);
  chord.grabbed.clear();
  if (chord.keycode == 0) return "the key is not on this keyboard";
  // Watched through raw key events alone: no grab, so the focused program keeps the key and
  // sees no change of focus.
  if (chord.shortcut.pass_through) return std::nullopt;
  // Players hold Shift or Ctrl while they talk: the chord is grabbed with every set of the
  // other modifiers too. Only its own modifiers (with any locks) must be free; an extra set
  // another program holds stays that program's.
  const std::uint16_t extras = chord_modifiers & ~chord.shortcut.modifiers;
  struct Pending {
    std::uint16_t modifiers;
    bool exact;
    xcb_void_cookie_t cookie;
  };
  std::vector<Pending> pending;
  for (std::uint16_t locks : subsets(chord.locks))
    for (std::uint16_t extra : subsets(extras)) {
      const auto modifiers = static_cast<std::uint16_t>(chord.shortcut.modifiers | locks | extra);
      // One of our own chords on this key has it already (F6 and Shift+F6 share Shift+F6).
      if (grabbed_by_another(chord, modifiers)) {
        chord.grabbed.push_back(modifiers);
        continue;
      }
      // The keyboard freezes at the press until the watcher hands it back, so keys typed in
      // that moment wait in the server instead of going to the watcher.
      pending.push_back({modifiers, extra == 0,
                         xcb_grab_key_checked(connection_.get(), 0, connection_.root(), modifiers, chord.keycode,
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC)});
    }
  int refusal = 0;
  for (const Pending& grab : pending) {
    Error error(xcb_request_check(connection_.get(), grab.cookie));
    if (!error)
      chord.grabbed.push_back(grab.modifiers);
    else if (grab.exact && !refusal)
      refusal = error->error_code;
  }
  if (refusal == 0 && !connection_.lost()) return std::nullopt;
  ungrab(chord);
  chord.keycode = 0;
  if (refusal == XCB_ACCESS) return "another program already holds this shortcut";
  if (refusal) return "the X server refused the key grab (error " + std::to_string(refusal) + ")";
  return "the connection to the X display was lost";
}

bool ShortcutService::grabbed_by_another(const Chord& chord, std::uint16_t modifiers) const {
  return std::any_of(chords_.begin(), chords_.end(), [&](const Chord& other) {
    return &other != &chord && other.keycode == chord.keycode &&
           std::find(other.grabbed.begin(), other.grabbed.end(), modifiers) != other.grabbed.end();
  });
}

void ShortcutService::ungrab(Chord& chord) {
  if (chord.keycode == 0) return;
  for (std::uint16_t modifiers : chord.grabbed)
    if (!grabbed_by_another(chord, modifiers))
      xcb_ungrab_key(connection_.get(), chord.keycode, connection_.root(), modifiers);
  chord.grabbed.clear();
}

std::optional<std::string> ShortcutService::unregister_all() {
  if (!usable_) return std::nullopt;
  {
    std::lock_guard lock(mutex_);
    xcb_ungrab_key(connection_.get(), XCB_GRAB_ANY, connection_.root(), XCB_MOD_MASK_ANY);
    chords_.clear();
    // Once this returns, no report of the dropped chords runs or is still to come.
    holds_.clear();
    // One round trip: the server has let go of every grab when it answers.
    std::free(xcb_get_input_focus_reply(connection_.get(), xcb_get_input_focus(connection_.get()), nullptr));
  }
  wake_watcher();
  return std::nullopt;
}

std::optional<std::string> ShortcutService::register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) {
  if (!usable_) return "no X display is available";
  std::optional<std::string> failure;
  {
    std::lock_guard lock(mutex_);
    const bool taken = std::any_of(chords_.begin(), chords_.end(),
                                   [&](const Chord& chord) { return chord.shortcut.same_chord(shortcut); });
    if (taken) return "the shortcut is already registered";
    Chord chord{shortcut, 0, 0, 0, {}};
    failure = grab(chord);
    if (!failure) {
      chord.hold = holds_.add([handler = std::move(handler), shortcut](bool pressed) {
        handler(shortcut, pressed ? ShortcutState::Pressed : ShortcutState::Released);
      });
      chords_.push_back(chord);
    }
  }
  // The round trips above may have read the watcher's events off the socket.
  wake_watcher();
  return failure;
}

void ShortcutService::follow_keyboard_map() {
  keyboard_ = KeyboardMap::read(connection_.get());
  for (Chord& chord : chords_) {
    if (chord.keycode == keyboard_.keycode(chord.shortcut.key) &&
        chord.locks == keyboard_.lock_modifiers(chord_modifiers))
      continue;
    ungrab(chord);
    // A chord whose key is gone, or taken meanwhile, stays registered without a grab until
    // the map changes again; a hold in progress still ends at its key's release.
    grab(chord);
  }
}

void ShortcutService::handle(const xcb_generic_event_t* event) {
  switch (event->response_type & 0x7f) {
    case XCB_KEY_PRESS: {
      const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
      press_chords(press->detail, press->state, false);
      // Only a grab of ours sends presses here: give the keyboard back, also after a repeat or
      // for a chord dropped meanwhile. The report went first, so the focused window's return
      // of focus does not queue ahead of it in the window shell.
      xcb_ungrab_keyboard(connection_.get(), press->time);
      xcb_flush(connection_.get());
      break;
    }
    case XCB_MAPPING_NOTIFY: {
      const auto* mapping = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
      if (mapping->request != XCB_MAPPING_POINTER) follow_keyboard_map();
      break;
    }
    case XCB_GE_GENERIC: {
      const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
      if (generic->extension != connection_.xinput_opcode()) break;
      if (generic->event_type == XCB_INPUT_RAW_KEY_RELEASE)
        holds_.release(reinterpret_cast<const xcb_input_raw_key_release_event_t*>(event)->detail);
      if (generic->event_type == XCB_INPUT_RAW_KEY_PRESS)
        raw_press(reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event)->detail);
      break;
    }
  }
}

void ShortcutService::press_chords(std::uint8_t keycode, std::uint16_t state, bool pass_through) {
  std::vector<const Chord*> on_key;
  std::vector<std::uint32_t> modifiers;
  for (const Chord& chord : chords_)
    if (chord.keycode == keycode) {
      on_key.push_back(&chord);
      modifiers.push_back(chord.shortcut.modifiers);
    }
  // Chosen among every chord on the key, so a grabbed F6 and a watched Shift+F6 still tell apart.
  for (std::size_t meant : chords_meant(modifiers, state & chord_modifiers))
    if (on_key[meant]->shortcut.pass_through == pass_through) holds_.press(on_key[meant]->hold, keycode);
}

void ShortcutService::raw_press(std::uint8_t keycode) {
  const bool watched = std::any_of(chords_.begin(), chords_.end(), [&](const Chord& chord) {
    return chord.keycode == keycode && chord.shortcut.pass_through;
  });
  if (!watched) return;
  // Raw events carry no modifier state: the server's, asked for now, is the press's.
  Reply<xcb_query_pointer_reply_t> pointer(
      xcb_query_pointer_reply(connection_.get(), xcb_query_pointer(connection_.get(), connection_.root()), nullptr));
  if (pointer) press_chords(keycode, pointer->mask, true);
}

void ShortcutService::wake_watcher() {
  const char byte = 0;
  // A full pipe already wakes the watcher, so a failed write loses nothing.
  [[maybe_unused]] auto written = write(wake_pipe_[1], &byte, 1);
}

void ShortcutService::watch() {
  while (!stopping_) {
    {
      std::lock_guard lock(mutex_);
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_.get())) {
        handle(event);
        std::free(event);
      }
    }
    // Xlib would end the process here; xcb leaves it to the host, which ends cleanly.
    if (connection_.lost()) return;
    pollfd fds[2] = {{xcb_get_file_descriptor(connection_.get()), POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (read(wake_pipe_[0], drain, sizeof drain) > 0) {
      }
    }
  }
}

}  // namespace talvane::platform::x11
