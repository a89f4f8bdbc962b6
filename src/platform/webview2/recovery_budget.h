#pragma once
#include <cstdint>
#include <deque>

namespace talvane::platform::webview2 {

// How often a failed web view is brought back: at most `recoveries` times within any `period`
// (milliseconds of a steady clock). A web view that fails more often than that keeps failing,
// and recovering it again would only blank the window in a loop.
class RecoveryBudget {
 public:
  RecoveryBudget(int recoveries, std::uint64_t period) : recoveries_(recoveries), period_(period) {}

  // A failure at `now`: true when it may be recovered from.
  bool allow(std::uint64_t now) {
    while (!failures_.empty() && now - failures_.front() >= period_) failures_.pop_front();
    failures_.push_back(now);
    return static_cast<int>(failures_.size()) <= recoveries_;
  }

 private:
  int recoveries_;
  std::uint64_t period_;
  std::deque<std::uint64_t> failures_;
};

}  // namespace talvane::platform::webview2
