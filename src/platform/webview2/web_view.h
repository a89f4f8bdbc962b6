#pragma once
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/app_context.h"
#include "platform/webview2/com.h"
#include "platform/webview2/runtime.h"
#include "platform/window_shell.h"

namespace talvane::platform::webview2 {

// The web view inside the main window: the environment (data folder, browser switches), the
// document served from memory for every path of the host's origin, the invoke bridge for that
// origin only, the microphone for that origin only, no zoom keys, no way to any other origin.
// Creation runs through the message loop; every failed call is reported, naming the call.
class WebView {
 public:
  struct Callbacks {
    std::function<void()> ready;                     // the web view exists and loads the document
    std::function<void(std::string report)> failed;  // creating it failed; the report names the call
  };

  WebView(const AppContext& context, const CommandHandler& commands, Callbacks callbacks);
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // Starts creating the environment and then the web view in `window`; or the failed call.
  std::optional<std::string> start(const Runtime& runtime, const std::wstring& data_folder, HWND window);
  void resize(RECT bounds);
  void focus();
  // Sends a message (JSON text) to the document; false when there is no document to take it.
  bool post(const std::string& json);
  void close();

 private:
  HRESULT environment_created(HRESULT result, ICoreWebView2Environment* environment);
  HRESULT controller_created(HRESULT result, ICoreWebView2Controller* controller);
  std::optional<std::string> configure();
  HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT answer(ICoreWebView2WebMessageReceivedEventArgs* args);
  void fail(std::string report);

  const AppContext& context_;
  const CommandHandler& commands_;
  Callbacks callbacks_;
  HWND window_ = nullptr;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> web_view_;
};

}  // namespace talvane::platform::webview2
