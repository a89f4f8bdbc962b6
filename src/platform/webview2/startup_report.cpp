#include "platform/startup_report.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>

#include "platform/webview2/runtime.h"
#include "platform/win32/text.h"

namespace talvane::platform {

// The program has no console: unless standard error was redirected, nobody reads that line, so
// the same text goes into a message box. Without the runtime, the box offers Microsoft's page.
void report_startup_failure(const std::string& report) {
  std::fprintf(stderr, "%s\n", report.c_str());
  std::fflush(stderr);
  // A window closed before the loop ran leaves its quit message behind, which would end the box
  // as soon as it opened.
  MSG quit;
  while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  constexpr UINT kStyle = MB_ICONERROR | MB_SETFOREGROUND;
  std::wstring text = win32::widen(report);
  if (!report.ends_with(webview2::kRuntimeNotInstalled)) {
    MessageBoxW(nullptr, text.c_str(), L"Talvane", MB_OK | kStyle);
    return;
  }
  const std::wstring page(webview2::kRuntimeDownloadPage);
  text += L"\n\nMicrosoft's download page of the WebView2 Runtime: " + page + L"\n\nOpen that page now?";
  if (MessageBoxW(nullptr, text.c_str(), L"Talvane", MB_YESNO | kStyle) == IDYES) {
    ShellExecuteW(nullptr, L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
}

}  // namespace talvane::platform
