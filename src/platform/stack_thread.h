#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace talvane::platform {

// Runs work on a new thread with the given stack size and waits for it; the system's
// reason when the thread cannot be created.
std::optional<std::string> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace talvane::platform
