/*
 * Callers append under the mutex, and one worker, started by the first push, pops from the front
 * and runs each call with the mutex released.
 */
#include "host/bindings_queue.h"

namespace talvane {

BindingsQueue::~BindingsQueue() {
  bool running = false;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    calls_.clear();
    running = running_call_;
  }
  changed_.notify_all();
  // Before the join, which could otherwise last as long as a dialog stays open.
  if (running) shortcuts_.unregister_all();
  if (thread_.joinable()) thread_.join();
}

void BindingsQueue::push(std::function<void()> call) {
  bool withdraw = false;
  {
    std::lock_guard lock(mutex_);
    withdraw = running_call_;
    calls_.push_back(std::move(call));
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  changed_.notify_all();
  // The call behind it unregisters first in any case; this only ends the wait sooner.
  if (withdraw) shortcuts_.unregister_all();
}

void BindingsQueue::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !calls_.empty(); });
    if (stopping_) return;
    auto call = std::move(calls_.front());
    calls_.pop_front();
    // Set under the same lock as the pop, so a push finds the call either queued or running.
    running_call_ = true;
    lock.unlock();
    call();
    lock.lock();
    running_call_ = false;
  }
}

}  // namespace talvane
