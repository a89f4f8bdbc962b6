// Test tool for the Windows talk keys under wine. Opens a small window of its own, which the test
// focuses (wine passes keys and buttons on only while one of its windows has the focus), prints
// "ready", then takes one command per line on stdin and answers each with one line:
//   register N TEXT   parse TEXT and register it as shortcut N      -> "ok" or "error TEXT"
//   register-pass N TEXT  the same, leaving the key to the focused window too
//   unregister        unregister every shortcut                     -> "ok" or "error TEXT"
//   other TEXT        register TEXT with a second service, as another program would -> "ok" / "error TEXT"
//   mouse on|off      switch the side-button poller                 -> "ok"
// Reports arrive in between as "key N down", "key N up" and "mouse MASK"; the keys the probe's own
// window receives as "window down VK" and "window up VK" (virtual-key codes in decimal).
#include <windows.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "host/mouse_poller.h"
#include "platform/events.h"
#include "platform/side_buttons.h"
#include "platform/win32/shortcut_service.h"

namespace {

std::mutex output;

void say(const std::string& line) {
  std::lock_guard lock(output);
  std::cout << line << std::endl;
}

class PrintingSink : public talvane::platform::EventSink {
 public:
  bool emit(std::string_view event, const nlohmann::json& payload) override {
    say(std::string(event == "talk-mouse" ? "mouse " : std::string(event) + " ") + payload.dump());
    return true;
  }
};

std::string answer(talvane::platform::ShortcutService& service, std::string_view text, int number,
                   bool pass_through = false) {
  auto parsed = service.parse(text);
  if (!parsed) return "error " + parsed.error();
  talvane::platform::Shortcut shortcut = parsed.value();
  shortcut.pass_through = pass_through;
  auto failure = service.register_shortcut(
      shortcut, [number](const talvane::platform::Shortcut&, talvane::platform::ShortcutState state) {
        say("key " + std::to_string(number) + (state == talvane::platform::ShortcutState::Pressed ? " down" : " up"));
      });
  return failure ? "error " + *failure : "ok";
}

void read_commands(DWORD window_thread) {
  talvane::platform::win32::ShortcutService service;
  std::unique_ptr<talvane::platform::win32::ShortcutService> other;
  auto mouse = std::make_shared<std::atomic<bool>>(false);
  talvane::start_mouse_poller(std::make_shared<PrintingSink>(), mouse, talvane::platform::make_side_buttons());
  say("ready");
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    std::string rest;
    std::getline(words >> std::ws, rest);
    if (command == "register" || command == "register-pass") {
      std::istringstream parts(rest);
      int number = 0;
      std::string text;
      parts >> number >> text;
      say(answer(service, text, number, command == "register-pass"));
    } else if (command == "unregister") {
      auto failure = service.unregister_all();
      say(failure ? "error " + *failure : "ok");
    } else if (command == "other") {
      if (!other) other = std::make_unique<talvane::platform::win32::ShortcutService>();
      say(answer(*other, rest, 0));
    } else if (command == "mouse") {
      mouse->store(rest == "on");
      say("ok");
    } else {
      say("error unknown command " + command);
    }
  }
  PostThreadMessageW(window_thread, WM_QUIT, 0, 0);
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) PostQuitMessage(0);
  if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN || message == WM_KEYUP || message == WM_SYSKEYUP) {
    const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    // Auto-repeats are not new presses.
    if (!down || !(lparam & (1 << 30))) say(std::string("window ") + (down ? "down " : "up ") + std::to_string(wparam));
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int main() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = L"TalkKeysProbe";
  RegisterClassExW(&window_class);
  const HWND window = CreateWindowExW(0, L"TalkKeysProbe", L"talk-keys-probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                                      100, 320, 200, nullptr, nullptr, instance, nullptr);
  if (!window) {
    std::cerr << "cannot open the probe's window\n";
    return 1;
  }
  std::thread commands(read_commands, GetCurrentThreadId());
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  commands.join();
  return 0;
}
