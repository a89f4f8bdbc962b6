#include "platform/webview2/environment_options.h"

#include <objbase.h>

#include <cstring>

namespace talvane::platform::webview2 {
namespace {

// The same switches as the Qt host: no timer throttling or renderer backgrounding for a hidden,
// minimized or covered window, and no intensive wake-up throttling after five minutes hidden.
constexpr wchar_t kBrowserArguments[] =
    L"--disable-background-timer-throttling --disable-renderer-backgrounding "
    L"--disable-backgrounding-occluded-windows --disable-features=IntensiveWakeUpThrottling";

// A copy the caller frees with CoTaskMemFree, as the interface's getters hand out.
HRESULT task_copy(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

}  // namespace

EnvironmentOptions* EnvironmentOptions::make(std::wstring target_version) {
  return new EnvironmentOptions(std::move(target_version));
}

EnvironmentOptions::EnvironmentOptions(std::wstring target_version)
    : ComObject(kEnvironmentOptionsIid), arguments_(kBrowserArguments), target_version_(std::move(target_version)) {}

HRESULT STDMETHODCALLTYPE EnvironmentOptions::get_AdditionalBrowserArguments(LPWSTR* value) {
  return task_copy(arguments_, value);
}

HRESULT STDMETHODCALLTYPE EnvironmentOptions::put_AdditionalBrowserArguments(LPCWSTR value) {
  arguments_ = value ? value : L"";
  return S_OK;
}

HRESULT STDMETHODCALLTYPE EnvironmentOptions::get_Language(LPWSTR* value) { return task_copy(language_, value); }

HRESULT STDMETHODCALLTYPE EnvironmentOptions::put_Language(LPCWSTR value) {
  language_ = value ? value : L"";
  return S_OK;
}

HRESULT STDMETHODCALLTYPE EnvironmentOptions::get_TargetCompatibleBrowserVersion(LPWSTR* value) {
  return task_copy(target_version_, value);
}

HRESULT STDMETHODCALLTYPE EnvironmentOptions::put_TargetCompatibleBrowserVersion(LPCWSTR value) {
  target_version_ = value ? value : L"";
  return S_OK;
}

HRESULT STDMETHODCALLTYPE EnvironmentOptions::get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) {
  if (!allow) return E_POINTER;
  *allow = single_sign_on_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) {
  single_sign_on_ = allow;
  return S_OK;
}

}  // namespace talvane::platform::webview2
