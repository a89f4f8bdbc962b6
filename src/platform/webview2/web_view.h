#pragma once
#include <windows.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/app_context.h"
#include "platform/webview2/com.h"
#include "platform/webview2/recovery_budget.h"
#include "platform/webview2/runtime.h"
#include "platform/window_shell.h"

namespace talvane::platform::webview2 {

// The web view inside the main window: the environment (data folder, browser switches), the
// document served from memory for every path of the host's origin, the invoke bridge for that
// origin only, the microphone for that origin only, no zoom keys, no way to any other origin.
// Creation runs through the message loop; every failed call is reported, naming the call. A
// failed controller creation is tried once more, from a new environment; once running, a crashed
// renderer gets the document reloaded and a crashed browser process a new web view, unless they
// keep crashing.
class WebView {
 public:
  struct Callbacks {
    std::function<void()> ready;                     // the first web view exists and loads the document
    std::function<void(std::string report)> failed;  // creating it failed; the report names the call
    std::function<void(std::string notice)> lost;    // a running web view is gone for good: what to tell
  };

  // `facts` (a JSON object) travel on the bridge for the document to read.
  WebView(const AppContext& context, const CommandHandler& commands, const nlohmann::json& facts, Callbacks callbacks);
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // Starts creating the environment and then the web view in `window`; or the failed call.
  std::optional<std::string> start(const Runtime& runtime, const std::wstring& data_folder, HWND window);
  void resize(RECT bounds);
  void focus();
  void moved();
  // Sends a message (JSON text) to the document; false when there is no document to take it.
  bool post(const std::string& json);
  void close();

 private:
  std::optional<std::string> create();
  void recreate();
  void reload();
  HRESULT process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  HRESULT environment_created(HRESULT result, ICoreWebView2Environment* environment);
  HRESULT controller_created(HRESULT result, ICoreWebView2Controller* controller);
  std::optional<std::string> configure();
  HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT answer(ICoreWebView2WebMessageReceivedEventArgs* args);
  void fail(std::string report);

  const AppContext& context_;
  const CommandHandler& commands_;
  std::wstring bridge_script_;
  Callbacks callbacks_;
  HWND window_ = nullptr;
  const Runtime* runtime_ = nullptr;
  std::wstring data_folder_;
  bool set_up_ = false;   // the first web view came up and `ready` was called
  bool running_ = false;  // the first document is on its way: failures from now on are recovered from
  bool controller_retried_ = false;
  RecoveryBudget recoveries_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> web_view_;
};

}  // namespace talvane::platform::webview2
