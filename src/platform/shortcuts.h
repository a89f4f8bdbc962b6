#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace talvane::platform {

// A system-wide chord: modifier bits and one main key, in the platform's own terms.
struct Shortcut {
  std::uint32_t modifiers = 0;
  std::uint32_t key = 0;
  // The focused program gets the key too, where the platform can watch keys without taking
  // them; otherwise the chord is taken from it.
  bool pass_through = false;
  bool operator==(const Shortcut&) const = default;
  bool same_chord(const Shortcut& other) const { return modifiers == other.modifiers && key == other.key; }
};

enum class ShortcutState { Pressed, Released };

// Called once when the chord goes down and once when its main key is let go,
// possibly on a thread of the service's own.
using ShortcutHandler = std::function<void(const Shortcut&, ShortcutState)>;

// Called at most once, on any thread, when a platform service loses its connection to the
// desktop (the display went away); the service reports nothing afterwards.
using ConnectionLost = std::function<void()>;

// One chord of a set registered together, with the words a desktop may show for it.
struct ShortcutRequest {
  std::string id;           // stays the same from run to run, so a desktop can remember the user's choice
  std::string description;  // what the chord does, for the user
  Shortcut shortcut;
  ShortcutHandler handler;
};

// Which request of a set was refused, and why; or that the refusal covers the whole set (the user
// cancelled the desktop's dialog, the desktop refused or did not answer).
struct RegisterFailure {
  std::size_t index = 0;
  std::string text;
  bool whole_set = false;
};

class ShortcutService {
 public:
  virtual ~ShortcutService() = default;
  // Every registered chord is gone with its handler; a failure text otherwise.
  virtual std::optional<std::string> unregister_all() = 0;
  // A chord such as "Ctrl+Shift+R" or "F6", or a text describing why it cannot be read.
  virtual Result<Shortcut> parse(std::string_view text) = 0;
  // Registers the chord system-wide; a failure text when it cannot (for example held elsewhere).
  virtual std::optional<std::string> register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) = 0;
  // Registers the chords as one set: all of them, or, on a refusal, none at all. Desktops that
  // ask the user to confirm shortcuts see the whole set at once; services that register chord
  // by chord go through it in order.
  virtual std::optional<RegisterFailure> register_shortcuts(std::vector<ShortcutRequest> requests) {
    for (std::size_t index = 0; index < requests.size(); ++index) {
      if (auto failure = register_shortcut(requests[index].shortcut, std::move(requests[index].handler))) {
        unregister_all();
        return RegisterFailure{index, std::move(*failure)};
      }
    }
    return std::nullopt;
  }
  // Whether registering may wait on the user (a desktop that asks to confirm the shortcuts).
  virtual bool asks_the_user() const { return false; }
  // Who to tell when the connection is lost. A service without a connection that can be
  // lost never calls it.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): the handler is a sink; overrides keep it.
  virtual void on_connection_lost(ConnectionLost) {}
};

// The desktop session's global shortcut service, empty at first.
std::unique_ptr<ShortcutService> make_shortcut_service();

}  // namespace talvane::platform
