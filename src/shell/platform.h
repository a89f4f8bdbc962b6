#pragma once
#include <memory>

#include "shell/shortcuts.h"
#include "shell/side_buttons.h"

namespace talvane::shell {

// The desktop platform's global shortcut service, empty at first.
std::unique_ptr<ShortcutService> make_shortcut_service();

// The side-button source for the poller thread, on a connection of its own.
std::unique_ptr<SideButtons> make_side_buttons();

}  // namespace talvane::shell
