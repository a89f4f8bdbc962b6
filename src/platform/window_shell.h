#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/events.h"

namespace talvane::shell {

// The one window, as the configuration record describes it. Sizes are logical pixels.
struct WindowConfig {
  std::string label;
  std::string path;  // of the document inside the host's own origin
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focused = true;
};

struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string identifier;  // also the name of the web view's data folder
};

// Everything the window shell runs with, fixed in the executable.
struct AppContext {
  AppIdentity identity;
  WindowConfig window;
  // The asset answering a requested path; nullopt when it cannot be produced.
  std::function<std::optional<std::string>(std::string_view path)> asset;
  std::vector<std::uint8_t> icon_png;
};

// Answers one command call from the window's own document.
using CommandHandler = std::function<Result<nlohmann::json>(std::string_view name, const nlohmann::json& args)>;

// Runs once on the shell's main thread when the event loop is ready, after the window
// exists. Throws std::exception to fail start-up.
using SetupStep = std::function<void()>;

class WindowShell {
 public:
  virtual ~WindowShell() = default;
  // The application handle for host events; usable from any thread, at any time.
  virtual std::shared_ptr<EventSink> events() = 0;
  virtual void set_command_handler(CommandHandler handler) = 0;
  virtual void set_setup(SetupStep setup) = 0;
  // Opens the window and runs the event loop until the window is closed (nullopt),
  // or returns the start-up failure report.
  virtual std::optional<std::string> run(const AppContext& context) = 0;
};

// A window shell builder with the platform's defaults.
std::unique_ptr<WindowShell> make_window_shell();

// The executable's own window icon, as PNG bytes.
std::vector<std::uint8_t> application_icon();

// Runs work on a new thread with the given stack size and waits for it; the system's
// reason when the thread cannot be created.
std::optional<std::string> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace talvane::shell
