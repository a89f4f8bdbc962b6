#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/shortcuts.h"

namespace talvane {

// Runs `bindings` calls on a thread of its own, one after the other in the order they came, for
// a shortcut service that may wait on the user (a desktop's confirmation dialog): the window's
// thread stays free meanwhile. A call that comes while another waits withdraws that wait, so the
// last call decides what stays registered, and soon.
class BindingsQueue {
 public:
  explicit BindingsQueue(platform::ShortcutService& shortcuts) : shortcuts_(shortcuts) {}
  // Withdraws a call that waits and drops those not started, so the host does not outlive its
  // window by a dialog's wait.
  ~BindingsQueue();
  BindingsQueue(const BindingsQueue&) = delete;
  BindingsQueue& operator=(const BindingsQueue&) = delete;

  void push(std::function<void()> call);

 private:
  void run();

  platform::ShortcutService& shortcuts_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> calls_;
  bool running_call_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace talvane
