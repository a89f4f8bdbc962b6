#pragma once
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/app_context.h"
#include "platform/events.h"

namespace talvane::platform {

// The process's exit code when start-up fails.
inline constexpr int kStartupFailureExit = 101;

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

}  // namespace talvane::platform
