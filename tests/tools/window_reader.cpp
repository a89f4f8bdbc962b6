// Test tool for talvane.exe under wine: reads a window the way a user sees it. Waits (up to a
// minute) for a visible top-level window of the given class and title, in any process of the same
// wine session, prints its texts as one line of JSON {"texts":[...],"buttons":[...]} (the texts of
// its static controls and the labels of its buttons, in the window's order, without the
// accelerator marks) and, when a button's label is given, presses that button.
//   window-reader CLASS TITLE [BUTTON]
// Exits 1 when no such window shows up, 2 when it has no such button.
#include <windows.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/win32/text.h"

namespace {

using talvane::platform::win32::narrow;
using talvane::platform::win32::widen;

struct Search {
  std::wstring window_class;
  std::wstring title;
  HWND found = nullptr;
};

std::wstring text_of(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring class_of(HWND window) {
  wchar_t name[256];
  const int length = GetClassNameW(window, name, 256);
  return std::wstring(name, length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::string label(std::wstring text) {
  std::erase(text, L'&');
  return narrow(text);
}

HWND find_window(const std::wstring& window_class, const std::wstring& title) {
  Search search{window_class, title};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto* wanted = reinterpret_cast<Search*>(context);
        if (!IsWindowVisible(window) || class_of(window) != wanted->window_class || text_of(window) != wanted->title) {
          return TRUE;
        }
        wanted->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: window-reader CLASS TITLE [BUTTON]\n");
    return 2;
  }
  HWND window = nullptr;
  for (int attempt = 0; attempt < 600 && !window; ++attempt) {
    window = find_window(widen(argv[1]), widen(argv[2]));
    if (!window) Sleep(100);
  }
  if (!window) {
    std::fprintf(stderr, "no visible window of class %s titled %s\n", argv[1], argv[2]);
    return 1;
  }
  struct Read {
    nlohmann::json texts = nlohmann::json::array();
    nlohmann::json buttons = nlohmann::json::array();
    std::string press;
    HWND pressed = nullptr;
  } read;
  read.press = argc > 3 ? argv[3] : "";
  EnumChildWindows(
      window,
      [](HWND child, LPARAM context) -> BOOL {
        auto* read = reinterpret_cast<Read*>(context);
        const std::wstring kind = class_of(child);
        const std::string text = label(text_of(child));
        if (_wcsicmp(kind.c_str(), L"Button") == 0) {
          read->buttons.push_back(text);
          if (text == read->press) read->pressed = child;
        } else if (_wcsicmp(kind.c_str(), L"Static") == 0 && !text.empty()) {
          read->texts.push_back(text);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&read));
  std::printf("%s\n", nlohmann::json{{"texts", read.texts}, {"buttons", read.buttons}}.dump().c_str());
  std::fflush(stdout);
  if (read.press.empty()) return 0;
  if (!read.pressed) return 2;
  // As a click would: the dialog hears the button's command.
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(read.pressed), BN_CLICKED),
               reinterpret_cast<LPARAM>(read.pressed));
  return 0;
}
