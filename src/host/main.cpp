/*
 * Creates the window shell and the shortcut service, connects the shell's commands to dispatch,
 * builds the context on a thread with a larger stack, and then runs the shell. The shell's
 * callbacks refer to locals of main, so these have to stay in place while it runs. A failure at
 * any of these stages is reported through fail, whose result becomes the exit code.
 */
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "host/bindings.h"
#include "host/context.h"
#include "host/dispatch.h"
#include "host/mouse_poller.h"
#include "platform/desktop.h"
#include "platform/icon.h"
#include "platform/shortcuts.h"
#include "platform/side_buttons.h"
#include "platform/stack_thread.h"
#include "platform/startup_report.h"
#include "platform/window_shell.h"

namespace {

constexpr std::size_t kContextStack = std::size_t{8} * 1024 * 1024;

int fail(const std::string& report) {
  talvane::platform::report_startup_failure(report);
  return talvane::platform::kStartupFailureExit;
}

}  // namespace

int main() {
  using namespace talvane;
  std::shared_ptr<platform::WindowShell> window_shell;
  std::unique_ptr<platform::ShortcutService> shortcuts;
  // Holds a reference to *shortcuts, so it is declared after it and destroyed before it.
  std::optional<HostServices> services;
  std::optional<Mouse> mouse;
  try {
    window_shell = platform::make_window_shell();
    window_shell->set_host_facts({{"desktop", platform::desktop_kind()}});
    shortcuts = platform::make_shortcut_service();
    // Without its connection to the desktop the host cannot see its talk keys: it ends as
    // when the window is closed, from the window shell's own thread. The side-button poller
    // outlives main, hence the weak reference.
    const platform::ConnectionLost end_host = [shell = std::weak_ptr(window_shell)] {
      if (auto alive = shell.lock()) alive->close();
    };
    shortcuts->on_connection_lost(end_host);
    // Filled before the command handlers below are set, as they dereference it without a check.
    services.emplace(HostServices{*shortcuts, window_shell->events()});
    window_shell->set_command_handler(
        [&](std::string_view name, const nlohmann::json& args) { return dispatch(name, args, *services); });
    window_shell->set_deferred_commands([&](std::string_view name, const nlohmann::json& args, platform::Reply reply) {
      return dispatch_later(name, args, *services, std::move(reply));
    });
    // end_host is captured by value because it is local to the try block, which may have ended
    // when the setup step runs.
    window_shell->set_setup([&, end_host] {
      mouse.emplace();
      services->mouse = &*mouse;
      // Without side buttons no poller is started, and the host goes on.
      if (auto buttons = platform::make_side_buttons()) {
        buttons->on_connection_lost(end_host);
        start_mouse_poller(window_shell->events(), mouse->enabled, std::move(buttons));
      }
    });
  } catch (const std::exception& error) {
    return fail(std::string("Talvane desktop could not start: ") + error.what());
  }

  std::optional<platform::AppContext> context;
  std::string context_failure;
  auto no_thread = platform::run_on_thread_with_stack(kContextStack, [&] {
    try {
      context = build_app_context(platform::application_icon());
    } catch (const std::exception& error) {
      // An exception does not pass from one thread to another by itself, so its text is kept for
      // main to report.
      context_failure = error.what();
    }
  });
  // A value here means the thread could not be made; an empty context below means the builder
  // threw on it.
  if (no_thread) return fail("unable to create thread with 8MiB stack: " + *no_thread);
  if (!context) {
    return fail("context builder failed: " + context_failure +
                "\nTalvane: the generated application context panicked during creation");
  }

  if (auto report = window_shell->run(*context)) return fail(*report);
  return 0;
}
