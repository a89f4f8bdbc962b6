#pragma once

namespace talvane::platform::qt {

// Draws the window in software and keeps every GL driver out of the process. Call it before the
// application object is made.
void draw_in_software();

}  // namespace talvane::platform::qt
