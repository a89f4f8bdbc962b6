/*
 * Finds the installed WebView2 runtime through the registry and starts it without a separate
 * loader library. The machine's registration is tried before the user's, and a folder counts only
 * if the client library is really in it. The resulting path and version then feed the second step,
 * which loads that library, looks up its entry point and passes the version on in the options
 * object. Failures come back as text instead of exceptions.
 */
#include "platform/webview2/runtime.h"

#include "platform/webview2/com.h"
#include "platform/webview2/environment_options.h"
#include "platform/win32/system_error.h"
#include "platform/win32/text.h"

namespace talvane::platform::webview2 {
namespace {

// Where the runtime's updater records the installed stable runtime's folder.
constexpr wchar_t kClientState[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kFolderValue[] = L"EBWebView";
constexpr wchar_t kClient[] = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
constexpr char kEntry[] = "CreateWebViewEnvironmentWithOptionsInternal";
constexpr int kInstalledRuntime = 0;

std::optional<std::wstring> registered_folder(HKEY root) {
  // The updater is a 32-bit program: its keys live in the 32-bit view of the registry.
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, kClientState, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The size is in bytes, and a value that does not fit is an error, treated like a missing one.
  wchar_t folder[MAX_PATH];
  DWORD size = sizeof folder;
  const LSTATUS status = RegGetValueW(key, nullptr, kFolderValue, RRF_RT_REG_SZ, nullptr, folder, &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return std::nullopt;
  // Trailing backslashes must go, because the caller takes what follows the last backslash as the
  // version.
  std::wstring text(folder);
  while (!text.empty() && text.back() == L'\\') text.pop_back();
  if (text.empty()) return std::nullopt;
  return text;
}

bool is_file(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

Result<Runtime> find_installed_runtime() {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    const auto folder = registered_folder(root);
    if (!folder) continue;
    Runtime runtime{*folder + kClient, folder->substr(folder->rfind(L'\\') + 1)};
    if (is_file(runtime.client)) return Result<Runtime>::ok(std::move(runtime));
  }
  return Result<Runtime>::fail(std::string(kRuntimeNotInstalled));
}

std::optional<std::string> create_environment(const Runtime& runtime, const std::wstring& data_folder,
                                              EnvironmentCompletedHandler* handler) {
  // Its own dependencies are found beside it.
  const HMODULE client = LoadLibraryExW(runtime.client.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  // The module is not freed after the call, as the environment's code still has to run when the
  // handler is called later.
  if (!client) return win32::failed_call_last_error("LoadLibraryExW(" + win32::narrow(runtime.client) + ")");
  const auto entry = reinterpret_cast<CreateEnvironmentEntry>(reinterpret_cast<void*>(GetProcAddress(client, kEntry)));
  if (!entry) return win32::failed_call_last_error(std::string("GetProcAddress(") + kEntry + ")");
  // The reference from make() passes to this holder, which releases it on return.
  ComPtr<EnvironmentOptions> options;
  *options.put() = EnvironmentOptions::make(runtime.version);
  const HRESULT result = entry(true, kInstalledRuntime, data_folder.c_str(), options.get(), handler);
  if (FAILED(result)) return win32::failed_call(kEntry, result);
  return std::nullopt;
}

}  // namespace talvane::platform::webview2
