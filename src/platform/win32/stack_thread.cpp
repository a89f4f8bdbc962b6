/*
 * Runs a piece of work on a new thread with a stack of the given size and blocks until it ends, so
 * to the caller it behaves like a plain call.
 */
#include "platform/stack_thread.h"

#include <process.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/win32/system_error.h"

namespace talvane::platform {

namespace {

// Gets the caller's function by address, not a copy: it stays alive because the caller waits for
// this thread.
unsigned __stdcall run_work(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return 0;
}

}  // namespace

std::optional<std::string> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  // The size reserves the stack's address range, as a main thread's stack is reserved.
  const auto thread =
      _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), run_work, const_cast<std::function<void()>*>(&work),
                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  // _beginthreadex reports failure through errno.
  if (thread == 0) return std::strerror(errno);
  const auto handle = reinterpret_cast<HANDLE>(thread);
  const DWORD waited = WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
  if (waited != WAIT_OBJECT_0) return win32::failed_call_last_error("WaitForSingleObject");
  return std::nullopt;
}

}  // namespace talvane::platform
