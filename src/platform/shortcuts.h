#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace talvane::platform {

// A system-wide chord: modifier bits and one main key, in the platform's own terms.
struct Shortcut {
  std::uint32_t modifiers = 0;
  std::uint32_t key = 0;
  bool operator==(const Shortcut&) const = default;
};

enum class ShortcutState { Pressed, Released };

// Called once when the chord goes down and once when its main key is let go,
// possibly on a thread of the service's own.
using ShortcutHandler = std::function<void(const Shortcut&, ShortcutState)>;

// Called at most once, on any thread, when a platform service loses its connection to the
// desktop (the display went away); the service reports nothing afterwards.
using ConnectionLost = std::function<void()>;

class ShortcutService {
 public:
  virtual ~ShortcutService() = default;
  // Every registered chord is gone with its handler; a failure text otherwise.
  virtual std::optional<std::string> unregister_all() = 0;
  // A chord such as "Ctrl+Shift+R" or "F6", or a text describing why it cannot be read.
  virtual Result<Shortcut> parse(std::string_view text) = 0;
  // Registers the chord system-wide; a failure text when it cannot (for example held elsewhere).
  virtual std::optional<std::string> register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) = 0;
  // Who to tell when the connection is lost. A service without a connection that can be
  // lost never calls it.
  virtual void on_connection_lost(ConnectionLost) {}
};

// The desktop platform's global shortcut service, empty at first.
std::unique_ptr<ShortcutService> make_shortcut_service();

}  // namespace talvane::platform
