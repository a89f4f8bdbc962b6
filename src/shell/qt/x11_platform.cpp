/*
 * Binds the shell's two factory functions to the X11 classes, handing each caller sole ownership
 * of a new object.
 */
#include "shell/platform.h"
#include "shell/qt/x11_shortcut_service.h"
#include "shell/qt/x11_side_buttons.h"

namespace talvane::shell {

std::unique_ptr<ShortcutService> make_shortcut_service() { return std::make_unique<x11::ShortcutService>(); }

std::unique_ptr<SideButtons> make_side_buttons() { return std::make_unique<x11::SideButtons>(); }

}  // namespace talvane::shell
