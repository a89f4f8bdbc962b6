/*
 * Runs a piece of work on a new POSIX thread with a chosen stack size and blocks until it ends,
 * returning an error text if the thread could not be started.
 */
#include "platform/stack_thread.h"

#include <pthread.h>

#include <cstring>

namespace talvane::platform {

namespace {

void* run_work(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return nullptr;
}

}  // namespace

std::optional<std::string> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes)) return std::strerror(error);
  pthread_t thread;
  int error = pthread_attr_setstacksize(&attributes, stack_bytes);
  // The thread borrows the caller's function without copying it; the join below keeps that
  // reference valid.
  if (!error) error = pthread_create(&thread, &attributes, run_work, const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attributes);
  if (error) return std::strerror(error);
  pthread_join(thread, nullptr);
  return std::nullopt;
}

}  // namespace talvane::platform
