/*
 * Reports Windows as the desktop kind, through a view of a literal that stays valid throughout.
 */
#include "platform/desktop.h"

namespace talvane::platform {

std::string_view desktop_kind() { return "windows"; }

}  // namespace talvane::platform
