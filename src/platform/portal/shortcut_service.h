#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/shortcuts.h"

// sd-bus stays out of this header.
struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

namespace talvane::platform::portal {

// Global shortcuts through the desktop portal's GlobalShortcuts interface on the session bus:
// one portal session at a time holds the registered set, and the portal's Activated and
// Deactivated signals become one press and one release per hold, on a watcher thread.
class ShortcutService final : public platform::ShortcutService {
 public:
  // The service on the user's session bus, or nullptr when there is no bus or its portal
  // offers no GlobalShortcuts.
  static std::unique_ptr<ShortcutService> open();
  ~ShortcutService() override;
  ShortcutService(const ShortcutService&) = delete;
  ShortcutService& operator=(const ShortcutService&) = delete;

  std::optional<std::string> unregister_all() override;
  Result<Shortcut> parse(std::string_view text) override;
  std::optional<std::string> register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) override;
  std::optional<RegisterFailure> register_shortcuts(std::vector<ShortcutRequest> requests) override;
  // The desktop may show a dialog and wait for the user.
  bool asks_the_user() const override { return true; }

  // A portal request's answer: its response code and what its results carried.
  struct Answer {
    bool done = false;
    std::uint32_t code = 2;
    std::string session;                          // CreateSession: the session's handle
    std::map<std::string, std::string> triggers;  // BindShortcuts: id to trigger description
  };

 private:
  struct Bound {
    Shortcut shortcut;
    ShortcutHandler handler;
    bool held = false;
  };
  struct Report {
    ShortcutHandler handler;
    Shortcut shortcut;
    ShortcutState state;
    std::uint64_t generation;
  };

  explicit ShortcutService(sd_bus* bus);
  // Calls a method that answers through a portal request and waits for the answer, with the
  // lock released meanwhile; a failure text when no answer came, or when unregister_all()
  // withdrew the registration (`withdrawals` is the count when it began).
  std::optional<std::string> request(const std::string& method, const std::string& token,
                                     const std::function<int(sd_bus_message*)>& append, Answer& answer,
                                     std::unique_lock<std::mutex>& lock, std::uint64_t withdrawals);
  std::optional<std::string> create_session(std::unique_lock<std::mutex>& lock, std::uint64_t withdrawals);
  void close_session();
  void end_session(bool release_held);
  void on_shortcut(sd_bus_message* message, ShortcutState state);
  void watch();
  void deliver(std::vector<Report>& reports);
  void wake_watcher();
  std::string next_token();

  void on_portal_owner(sd_bus_message* message);
  struct Signals;  // the bus's callbacks into the members above
  friend struct Signals;

  sd_bus* bus_;
  std::string sender_path_;  // the connection's unique name as a portal request path element
  int wake_pipe_[2] = {-1, -1};
  std::uint64_t tokens_ = 0;

  std::mutex mutex_;  // guards the bus and everything below it
  std::condition_variable answered_;
  bool lost_ = false;              // the bus connection is gone
  std::uint64_t withdrawals_ = 0;  // calls of unregister_all(), which end a registration's wait
  std::string session_;
  sd_bus_slot* session_closed_ = nullptr;
  std::map<std::string, Bound> bound_;  // by shortcut id
  std::vector<Report> reports_;
  std::atomic<std::uint64_t> generation_{0};

  std::mutex delivery_;  // held while reports run, so none outlives the set it came from
  std::atomic<bool> stopping_{false};
  std::thread watcher_;
};

}  // namespace talvane::platform::portal
