/*
 * Runs the main window and its web view on one thread, from COM initialisation to the end of the
 * message loop. The command handler, setup step and host facts are stored first; run then builds
 * the WebView, opens the MainWindow, attaches the event sink and starts the web view, in that
 * order. Window and web view reach each other only through the callbacks wired up in run. A
 * failure before the loop returns at once, while a start-up failure reported from inside it is
 * kept, closes the window and is returned when the loop ends.
 */
#include "platform/window_shell.h"

#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <atomic>
#include <memory>

#include "platform/webview2/com.h"
#include "platform/webview2/runtime.h"
#include "platform/webview2/web_view.h"
#include "platform/win32/event_sink.h"
#include "platform/win32/main_window.h"
#include "platform/win32/system_error.h"
#include "platform/win32/text.h"

namespace talvane::platform {
namespace webview2 {
namespace {

constexpr std::string_view kCannotStart = "Talvane desktop could not start: ";
constexpr std::string_view kStartupFailed = "Talvane start-up failed: ";

// The web view keeps its data, the document's storage among it, in a folder named after the
// application inside the user's local application data.
Result<std::wstring> data_folder(const std::string& identifier) {
  TaskString local;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, local.put());
  if (FAILED(result)) return Result<std::wstring>::fail(win32::failed_call("SHGetKnownFolderPath", result));
  return Result<std::wstring>::ok(std::wstring(local.view()) + L"\\" + win32::widen(identifier));
}

class ComApartment {
 public:
  ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComApartment() {
    // S_FALSE, for a thread that was already initialised, counts as success and still needs its
    // CoUninitialize; a failed call must not be paired with one.
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

class Win32WindowShell : public WindowShell {
 public:
  std::shared_ptr<EventSink> events() override { return sink_; }
  void set_command_handler(CommandHandler handler) override { handler_ = std::move(handler); }
  void set_setup(SetupStep setup) override { setup_ = std::move(setup); }
  void set_host_facts(nlohmann::json facts) override { facts_ = std::move(facts); }
  std::optional<std::string> run(const AppContext& context) override;
  void close() override;

 private:
  std::shared_ptr<win32::EventSink> sink_ = std::make_shared<win32::EventSink>();
  CommandHandler handler_;
  SetupStep setup_;
  nlohmann::json facts_ = nlohmann::json::object();
  std::atomic<bool> closing_ = false;
  std::atomic<HWND> window_ = nullptr;
};

// DestroyWindow works only on the window's own thread, so other threads can ask only by a posted
// WM_CLOSE. closing_ is set before window_ is read, while run stores window_ before it reads
// closing_; whichever way the two interleave, at least one side sees the other and the request is
// not lost.
void Win32WindowShell::close() {
  closing_ = true;
  if (const HWND window = window_) PostMessageW(window, WM_CLOSE, 0, 0);
}

std::optional<std::string> Win32WindowShell::run(const AppContext& context) {
  // Declared first so that it is destroyed last, after web_view has released its COM pointers.
  const ComApartment apartment;
  if (FAILED(apartment.result()))
    return std::string(kCannotStart) + win32::failed_call("CoInitializeEx", apartment.result());
  const auto runtime = find_installed_runtime();
  if (!runtime) return std::string(kCannotStart) + runtime.error();
  const auto folder = data_folder(context.identity.identifier);
  if (!folder) return std::string(kCannotStart) + folder.error();

  std::optional<std::string> failure;
  std::unique_ptr<win32::MainWindow> window;
  WebView web_view(context, handler_, facts_,
                   {.ready =
                        [&] {
                          try {
                            // What the setup step throws becomes the result of run; closing the
                            // window then ends the loop, which would otherwise go on waiting.
                            setup_();
                          } catch (const std::exception& error) {
                            failure = std::string(kStartupFailed) + error.what();
                            window->close();
                          }
                        },
                    .failed =
                        [&](const std::string& report) {
                          failure = std::string(kStartupFailed) + report;
                          window->close();
                        },
                    .lost = [&](const std::string& notice) { window->show_notice(notice); }});
  // Showing the window already sends it size and focus messages, and these callbacks pass them to
  // web_view, so that has to exist first. The web view's own callbacks need window, which is why
  // start comes only after it is filled in.
  auto opened = win32::MainWindow::open(context.window,
                                        {.resized = [&](RECT client) { web_view.resize(client); },
                                         .focused = [&] { web_view.focus(); },
                                         .moved = [&] { web_view.moved(); },
                                         .event = [&](const std::string& message) { return web_view.post(message); }});
  if (!opened) return std::string(kStartupFailed) + opened.error();
  window = std::move(opened).value();
  window_ = window->handle();
  // A close asked for before the window existed ends the run before it starts.
  if (closing_) {
    window_ = nullptr;
    return std::nullopt;
  }
  sink_->attach(window->handle());
  if (auto started = web_view.start(runtime.value(), folder.value(), window->handle())) {
    window_ = nullptr;
    sink_->detach();
    return std::string(kCannotStart) + *started;
  }

  MSG message;
  // Destroying the window posts WM_QUIT, for which GetMessageW returns 0; its error value, -1,
  // ends the loop as well.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // From here a late close posts nothing and emit returns false, even for a holder that keeps the
  // shared sink beyond this run.
  window_ = nullptr;
  sink_->detach();
  web_view.close();
  return failure;
}

}  // namespace
}  // namespace webview2

std::unique_ptr<WindowShell> make_window_shell() { return std::make_unique<webview2::Win32WindowShell>(); }

}  // namespace talvane::platform
