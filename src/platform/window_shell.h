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

// Answers one command call that was taken for later; callable once, from any thread.
using Reply = std::function<void(Result<nlohmann::json>)>;

// Offered every call first: true when it took the call and will answer it through the reply,
// false to leave the call to the command handler. Runs on the shell's main thread, which keeps
// drawing and answering other calls while a taken one waits.
using DeferredCommands = std::function<bool(std::string_view name, const nlohmann::json& args, Reply reply)>;

// Runs once on the shell's main thread when the event loop is ready, after the window
// exists. Throws std::exception to fail start-up.
using SetupStep = std::function<void()>;

class WindowShell {
 public:
  virtual ~WindowShell() = default;
  // The application handle for host events; usable from any thread, at any time.
  virtual std::shared_ptr<EventSink> events() = 0;
  virtual void set_command_handler(CommandHandler handler) = 0;
  // A shell whose commands never wait on anything slow may answer every call at once instead.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): the commands are a sink; overrides keep them.
  virtual void set_deferred_commands(DeferredCommands) {}
  virtual void set_setup(SetupStep setup) = 0;
  // What the document may know of the desktop before it calls anything: a JSON object, read-only
  // on the invoke bridge as `facts`.
  virtual void set_host_facts(nlohmann::json facts) = 0;
  // Opens the window and runs the event loop until the window is closed (nullopt),
  // or returns the start-up failure report.
  virtual std::optional<std::string> run(const AppContext& context) = 0;
  // From any thread: ends the event loop as closing the window does, so run() returns
  // nullopt (at once, when it comes before the loop runs).
  virtual void close() = 0;
};

// A window shell builder with the platform's defaults.
std::unique_ptr<WindowShell> make_window_shell();

}  // namespace talvane::platform
