/*
 * Turns Windows error codes into readable UTF-8 text for failure reports. Both public forms share
 * one lookup, and a code the system has no text for still yields its number.
 */
#include "platform/win32/system_error.h"

#include <cstdio>

#include "platform/win32/text.h"

namespace talvane::platform::win32 {
namespace {

std::string description(DWORD code) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer, freed below with LocalFree. Inserts are ignored because no
  // arguments are passed to fill them. On failure the size is 0 and the text comes out empty.
  const DWORD size =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer ? buffer : L"", size);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return narrow(text);
}

}  // namespace

std::string system_message(DWORD code) {
  const std::string text = description(code);
  const std::string number = "(error " + std::to_string(code) + ")";
  return text.empty() ? number : text + " " + number;
}

std::string failed_call(std::string_view call, HRESULT result) {
  char hex[16];
  // Ten characters and the terminator fit in the buffer.
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(result));
  const std::string text = description(static_cast<DWORD>(result));
  return std::string(call) + " failed: " + hex + (text.empty() ? "" : " " + text);
}

std::string failed_call_last_error(std::string_view call) {
  return std::string(call) + " failed: " + system_message(GetLastError());
}

}  // namespace talvane::platform::win32
