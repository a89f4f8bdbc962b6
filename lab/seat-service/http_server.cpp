/*
 * Answers HTTP requests on a loopback socket with one detached thread per connection. serve
 * accepts a client and takes a slot from one of two semaphores; the new thread then builds a
 * Connection, which owns the socket and either runs the request loop or sends a single 503. In
 * that loop bytes go from receive into buffer_, read_head judges its front, the handler makes the
 * response and send_all writes it. Each wait on a client is a poll with a deadline around
 * non-blocking calls. Handler and log run on many threads at once, so both must bear concurrent
 * calls.
 */
#include "seat-service/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <semaphore>
#include <string>
#include <system_error>
#include <thread>

#include "seat-service/http_request.h"

namespace talvane::lab {
namespace {

using Clock = std::chrono::steady_clock;

// After a refusal the client may still be sending; dropping what it sends for a moment lets
// the answer reach it before the close resets the connection.
constexpr std::chrono::seconds kLingerTime{1};

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 413:
      return "Content Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    // A status without a case above still goes out with its own number but with this phrase, so a
    // new status needs a case here.
    default:
      return "Internal Server Error";
  }
}

std::string response_head(const HttpResponse& response, bool close) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + std::string(reason_phrase(response.status));
  head += "\r\n";
  if (!response.content_type.empty()) head += "Content-Type: " + response.content_type + "\r\n";
  // The length is that of the full body even when answer leaves the body out for a HEAD request.
  head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  // No page of another origin may frame the console and steer it; the older header is for
  // browsers without frame-ancestors.
  head += "Content-Security-Policy: frame-ancestors 'none'\r\nX-Frame-Options: DENY\r\n";
  if (close) head += "Connection: close\r\n";
  return head + "\r\n";
}

int milliseconds_until(Clock::time_point deadline) {
  // Rounded up, so 0.3 ms left waits 1 ms; zero is returned only once the deadline has come, and
  // wait_for takes it as such.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Whether `fd` became ready for `events` before the deadline.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Computed anew on each turn, so signals that interrupt poll cannot stretch the wait.
    const int timeout = milliseconds_until(deadline);
    if (timeout == 0) return false;
    pollfd watched{fd, events, 0};
    const int ready = ::poll(&watched, 1, timeout);
    // A hang-up or socket error also counts as ready; the recv or sendmsg that follows reports it.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// One client connection: reads its requests one after the other, pipelined ones included,
// and answers each in order until the client closes, asks to close, or runs out of time.
class Connection {
 public:
  Connection(int fd, const Handler& handler, const RequestLog& log) : fd_(fd), handler_(handler), log_(log) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { ::close(fd_); }

  // Answers 503 at once, without reading a request, and closes.
  void turn_away() { refuse({503, "the service is busy: try again shortly", {}, {}}); }

  void run() {
    for (;;) {
      // One deadline covers the whole head and body, so a client sending a byte at a time gains no
      // extra time. Each request on the connection starts a new one.
      const auto deadline = Clock::now() + kRequestDeadline;
      // The buffer is tried before any receive, because a pipelined request may already be in it
      // whole.
      HeadReading reading = read_head(buffer_);
      while (std::holds_alternative<Incomplete>(reading)) {
        const Received received = receive(deadline);
        // Only a client that has begun a request gets a 408; an idle connection is closed without
        // an answer.
        if (received == Received::kTimedOut && !buffer_.empty())
          return refuse({408, "the request took too long", {}, {}});
        if (received != Received::kData) return;
        reading = read_head(buffer_);
      }
      if (const auto* refusal = std::get_if<Refusal>(&reading)) return refuse(*refusal);
      const RequestHead head = std::get<RequestHead>(std::move(reading));
      // The head owns copies of its strings, so its bytes can go; what stays is the body and any
      // later requests.
      buffer_.erase(0, head.size);
      // The body must be taken off the buffer although nobody uses it, or its bytes would be read
      // as the next request line.
      if (!read_body(head, deadline)) return;

      const HttpResponse response =
          handler_({head.method, head.path, [&head](std::string_view name) { return head.field(name); }});
      const bool sent = answer(response, head.method == "HEAD", !head.keep_alive);
      // Logged even when sending failed. The method needs no escaping, as the parser accepts only
      // token characters in it.
      log_(head.method + " " + loggable(head.path) + " " + std::to_string(response.status));
      if (!sent) return;
      if (!head.keep_alive) return linger();
    }
  }

 private:
  enum class Received { kData, kTimedOut, kClosed };

  Received receive(Clock::time_point deadline) {
    for (;;) {
      // wait_for returns false both for a passed deadline and for a failed poll; the clock tells
      // which it was.
      if (!wait_for(fd_, POLLIN, deadline)) return Clock::now() >= deadline ? Received::kTimedOut : Received::kClosed;
      char chunk[16 * 1024];
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
      // A ready poll does not guarantee data, so EAGAIN goes back to waiting under the same
      // deadline.
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) return Received::kClosed;
      buffer_.append(chunk, static_cast<std::size_t>(got));
      return Received::kData;
    }
  }

  // Reads and drops the body, which read_head has already bounded by kMaxBodyBytes.
  bool read_body(const RequestHead& head, Clock::time_point deadline) {
    // The interim answer is sent only while part of the body is still to come; a client that has
    // sent it all is not waiting for permission.
    if (head.expects_continue && buffer_.size() < head.content_length &&
        !send_all({"HTTP/1.1 100 Continue\r\n\r\n"}, Clock::now() + kAnswerDeadline)) {
      return false;
    }
    while (buffer_.size() < head.content_length) {
      const Received received = receive(deadline);
      if (received == Received::kTimedOut) {
        refuse({408, "the request took too long", head.method, head.path});
        return false;
      }
      if (received != Received::kData) return false;
    }
    // Removes exactly the body, since the bytes after it belong to the next pipelined request.
    buffer_.erase(0, head.content_length);
    return true;
  }

  bool answer(const HttpResponse& response, bool head_only, bool close) {
    const std::string head = response_head(response, close);
    return send_all({head, head_only ? std::string_view() : std::string_view(response.body)},
                    Clock::now() + kAnswerDeadline);
  }

  // Always announces the close, and callers return right after it: once a head is refused, there
  // is no telling where the next request would start.
  void refuse(const Refusal& refusal) {
    const HttpResponse response{refusal.status, "text/plain; charset=utf-8", refusal.reason + "\n", {}};
    const bool sent = answer(response, false, true);
    const std::string method = refusal.method.empty() ? "-" : refusal.method;
    const std::string path = refusal.path.empty() ? "-" : loggable(refusal.path);
    log_(method + " " + path + " " + std::to_string(refusal.status));
    if (sent) linger();
  }

  bool send_all(std::initializer_list<std::string_view> parts, Clock::time_point deadline) {
    std::vector<std::string_view> left(parts);
    while (!left.empty()) {
      std::vector<iovec> pieces;
      // iovec has no const form, hence the cast; sendmsg only reads these bytes.
      for (const auto part : left) pieces.push_back({const_cast<char*>(part.data()), part.size()});
      msghdr message{};
      message.msg_iov = pieces.data();
      message.msg_iovlen = pieces.size();
      // Head and body leave in one call where the socket buffer has room. MSG_NOSIGNAL turns a
      // write to a closed connection into an error instead of a SIGPIPE that would end the
      // process.
      const ssize_t sent = ::sendmsg(fd_, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && errno == EAGAIN) {
        if (!wait_for(fd_, POLLOUT, deadline)) return false;
        continue;
      }
      if (sent < 0) return false;
      auto done = static_cast<std::size_t>(sent);
      // After a partial send of 120 bytes from parts of 100 and 50, the first part is dropped and
      // the second loses 20, leaving 30. The >= also drops empty parts, such as the missing body
      // of a HEAD answer, so the loop can end.
      while (!left.empty() && done >= left.front().size()) {
        done -= left.front().size();
        left.erase(left.begin());
      }
      if (!left.empty()) left.front().remove_prefix(done);
    }
    return true;
  }

  // Ends the sending side and reads what the client still sends, for a bounded time.
  void linger() {
    ::shutdown(fd_, SHUT_WR);
    // Set once for the whole loop, so a client that keeps sending cannot hold the thread longer.
    const auto deadline = Clock::now() + kLingerTime;
    char chunk[16 * 1024];
    while (wait_for(fd_, POLLIN, deadline)) {
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) return;
    }
  }

  int fd_;
  // References only: the thread that runs the connection keeps its own copies of both alive for
  // it.
  const Handler& handler_;
  const RequestLog& log_;
  // Bytes received but not yet consumed; it carries pipelined requests over from one turn of run
  // to the next.
  std::string buffer_;
};

}  // namespace

Result<Listener> Listener::open(int port) {
  const auto failed = [](const char* step) {
    return Result<Listener>::fail(std::string(step) + ": " + std::strerror(errno));
  };
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failed("socket");
  // From here on each early return closes the socket through this object. The error text is built
  // before that, so closing cannot change the errno it reports.
  Listener listener(fd);
  const int yes = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0) return failed("SO_REUSEADDR");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return failed("bind");
  if (::listen(fd, SOMAXCONN) != 0) return failed("listen");
  return Result<Listener>::ok(std::move(listener));
}

// The -1 marks the source as empty, so that only one of the two objects closes the socket.
Listener::Listener(Listener&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
}

std::string serve(const Listener& listener, const Handler& handler, const RequestLog& log) {
  // Shared with the connection threads, which may outlive this call when accepting fails.
  const auto slots = std::make_shared<std::counting_semaphore<kMaxConnections>>(kMaxConnections);
  const auto refusals = std::make_shared<std::counting_semaphore<kMaxRefusals>>(kMaxRefusals);
  for (;;) {
    const int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // These concern a signal or a single connection that failed before it was accepted, so the
      // listener goes on.
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors or memory, accept would fail again at once; the pause avoids a busy
        // loop until other connections end and free some.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      return std::string("accept: ") + std::strerror(errno);
    }
    // The answer goes out in one or two writes; none should wait for the client's ack.
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // Past the cap a client hears at once that the service is busy, instead of waiting unanswered
    // for a connection to end; past the refusals' own cap it is only closed.
    const bool served = slots->try_acquire();
    // A refusal slot is tried only when no serving slot was free, so each thread holds exactly one
    // slot and `served` tells which to give back.
    if (!served && !refusals->try_acquire()) {
      ::close(fd);
      continue;
    }
    try {
      // Everything is captured by value, because the detached thread can outlive the caller's
      // handler and log.
      std::thread([fd, handler, log, slots, refusals, served] {
        Connection connection(fd, handler, log);
        if (served) {
          connection.run();
          slots->release();
        } else {
          connection.turn_away();
          refusals->release();
        }
      }).detach();
    } catch (const std::system_error&) {
      ::close(fd);
      // No thread started, so no Connection will close the socket or release the slot; both are
      // done here.
      if (served)
        slots->release();
      else
        refusals->release();
    }
  }
}

}  // namespace talvane::lab
