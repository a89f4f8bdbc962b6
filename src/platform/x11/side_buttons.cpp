#include "platform/x11/side_buttons.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace talvane::platform::x11 {
namespace {

// The first master pointer (the virtual core pointer); 0 if there is none.
int master_pointer(Display* display) {
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllMasterDevices, &count);
  int id = 0;
  for (int i = 0; i < count && !id; ++i)
    if (devices[i].use == XIMasterPointer) id = devices[i].deviceid;
  if (devices) XIFreeDeviceInfo(devices);
  return id;
}

}  // namespace

SideButtons::SideButtons(const char* display_name) {
  XInitThreads();
  display_ = XOpenDisplay(display_name);
  if (!display_) return;
  int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
  if (XQueryExtension(display_, "XInputExtension", &opcode, &event, &error) &&
      XIQueryVersion(display_, &major, &minor) == Success)
    pointer_ = master_pointer(display_);
  if (!pointer_) {
    XCloseDisplay(display_);
    display_ = nullptr;
  }
}

SideButtons::~SideButtons() {
  if (display_) XCloseDisplay(display_);
}

std::uint8_t SideButtons::mask() {
  if (!display_) return 0;
  Window root = 0, child = 0;
  double root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  XIButtonState buttons{};
  XIModifierState modifiers{};
  XIGroupState group{};
  if (!XIQueryPointer(display_, pointer_, DefaultRootWindow(display_), &root, &child, &root_x, &root_y, &win_x, &win_y,
                      &buttons, &modifiers, &group))
    return 0;
  std::uint8_t mask = 0;
  if (buttons.mask_len * 8 > 9) {
    if (XIMaskIsSet(buttons.mask, 8)) mask |= 1;
    if (XIMaskIsSet(buttons.mask, 9)) mask |= 2;
  }
  XFree(buttons.mask);
  return mask;
}

}  // namespace talvane::platform::x11
