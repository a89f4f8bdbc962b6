#include <cstdlib>
#include <string_view>

#include "platform/desktop.h"
#include "platform/portal/shortcut_service.h"
#include "platform/shortcuts.h"
#include "platform/side_buttons.h"
#include "platform/x11/shortcut_service.h"
#include "platform/x11/side_buttons.h"

namespace talvane::platform {
namespace {

// As the session declares itself to the programs it starts.
bool wayland_session() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return (display && *display) || (type && std::string_view(type) == "wayland");
}

}  // namespace

std::string_view desktop_kind() { return wayland_session() ? "wayland" : "x11"; }

// On Wayland, X key grabs only see keys while an X window has the focus; the desktop portal's
// global shortcuts see them everywhere. Without the portal, the grabs still serve X windows.
std::unique_ptr<ShortcutService> make_shortcut_service() {
  if (wayland_session()) {
    if (auto portal = portal::ShortcutService::open()) return portal;
  }
  return std::make_unique<x11::ShortcutService>();
}

// In a Wayland session the X server sees the pointer's buttons only over X windows, and the
// portal binds no mouse buttons: there is no side-button source, so no poller runs.
std::unique_ptr<SideButtons> make_side_buttons() {
  if (wayland_session()) return nullptr;
  return std::make_unique<x11::SideButtons>();
}

}  // namespace talvane::platform
