// A focused program of the tests' own: one window that prints every key it receives and
// every change of its focus, one line each, so a test can see what a game would have seen.
//   key-recorder TITLE
// prints "ready", then lines such as "press w", "release F6", "focus-out grab".
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

namespace {

const char* focus_mode(int mode) {
  switch (mode) {
    case NotifyGrab:
      return "grab";
    case NotifyUngrab:
      return "ungrab";
    case NotifyWhileGrabbed:
      return "while-grabbed";
    default:
      return "normal";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: key-recorder TITLE\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "key-recorder: no X display\n");
    return 1;
  }
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 300, 200, 0, 0, 0);
  XStoreName(display, window, argv[1]);
  XSelectInput(display, window, KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask);
  XMapWindow(display, window);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    switch (event.type) {
      case MapNotify:
        std::printf("ready\n");
        break;
      case KeyPress:
      case KeyRelease: {
        const char* name = XKeysymToString(XLookupKeysym(&event.xkey, 0));
        std::printf("%s %s\n", event.type == KeyPress ? "press" : "release", name ? name : "?");
        break;
      }
      case FocusIn:
      case FocusOut:
        std::printf("%s %s\n", event.type == FocusIn ? "focus-in" : "focus-out", focus_mode(event.xfocus.mode));
        break;
    }
    std::fflush(stdout);
  }
}
