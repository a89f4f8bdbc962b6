#pragma once
#include <windows.h>

#include <string>

namespace talvane::platform::win32 {

// The system's description of an error code, with the code: "Access is denied. (error 5)".
std::string system_message(DWORD code);

// A failed call and its HRESULT, as a start-up report names it:
// "CreateWindowExW failed: 0x80070005 Access is denied."
std::string failed_call(std::string_view call, HRESULT result);

// The same for a call that sets the thread's last error.
std::string failed_call_last_error(std::string_view call);

}  // namespace talvane::platform::win32
