#pragma once
#include <chrono>
#include <functional>
#include <string_view>

#include "common/result.h"
#include "seat-service/http_message.h"

namespace talvane::lab {

// How long a client may take to send a whole request head (and its small body), counted
// from the connection's start or from the end of the previous answer; and to take an answer.
inline constexpr std::chrono::seconds kRequestDeadline{5};
inline constexpr std::chrono::seconds kAnswerDeadline{30};
// Connections served at once, each on its own thread; one past them is answered 503 and closed,
// by at most kMaxRefusals threads at a time.
inline constexpr int kMaxConnections = 512;
inline constexpr int kMaxRefusals = 64;

// A listening TCP socket on 127.0.0.1, closed with the object.
class Listener {
 public:
  // Binds with SO_REUSEADDR only, so a port another program listens on is refused rather
  // than shared, and listens with the system's usual backlog.
  static Result<Listener> open(int port);

  Listener(Listener&& other) noexcept;
  Listener& operator=(Listener&&) = delete;
  ~Listener();

  int fd() const { return fd_; }

 private:
  explicit Listener(int fd) : fd_(fd) {}
  int fd_;
};

using Handler = std::function<HttpResponse(const HttpRequest&)>;
// Called with one line per answered request (method, path made loggable, status), from any thread.
using RequestLog = std::function<void(std::string_view)>;

// Accepts connections until accepting fails for good, and answers their requests in order.
// Returns the failure.
std::string serve(const Listener& listener, const Handler& handler, const RequestLog& log);

}  // namespace talvane::lab
