#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/webview2/abi.h"

namespace talvane::platform::webview2 {

// Why the host cannot start on a machine without the runtime, and where Microsoft offers it.
inline constexpr std::string_view kRuntimeNotInstalled =
    "the Microsoft Edge WebView2 Runtime is not installed (install the Evergreen WebView2 Runtime from Microsoft "
    "and start Talvane again)";
inline constexpr std::wstring_view kRuntimeDownloadPage = L"https://developer.microsoft.com/microsoft-edge/webview2/";

// An installed Evergreen WebView2 runtime: its client library and its version.
struct Runtime {
  std::wstring client;   // ...\EdgeWebView\Application\<version>\EBWebView\x64\EmbeddedBrowserWebView.dll
  std::wstring version;  // the <version> of that folder
};

// The runtime as Microsoft's installer registers it for the machine or for the user, found the
// way Microsoft's loader finds it; or why there is none, naming the missing runtime.
Result<Runtime> find_installed_runtime();

// Loads the runtime's client library and asks it to create the environment, with the user data
// in `data_folder`. The handler is called later, from the message loop; a failure text now.
std::optional<std::string> create_environment(const Runtime& runtime, const std::wstring& data_folder,
                                              EnvironmentCompletedHandler* handler);

}  // namespace talvane::platform::webview2
