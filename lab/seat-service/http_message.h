#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace talvane::lab {

// The HTTP messages the seat service reads and answers: the request as the server reads its
// head, and the request and response as the service's own logic sees them.

// What the service reads of one request at most. A pass request has no body, so any body
// beyond a few bytes is refused before it is read.
inline constexpr std::size_t kMaxHeadBytes = std::size_t{16} * 1024;
inline constexpr std::size_t kMaxBodyBytes = 1024;

struct RequestHead {
  std::string method;
  std::string path;                                         // percent-decoded, without the query
  std::vector<std::pair<std::string, std::string>> fields;  // names in lower case, in arrival order
  std::size_t content_length = 0;
  bool keep_alive = true;
  bool expects_continue = false;
  std::size_t size = 0;  // bytes of the head, its blank line included

  // The field's value, repeated fields joined by ", "; nullopt when absent. `name` in any case.
  std::optional<std::string> field(std::string_view name) const;
};

// A request the service answers with `status` and closes the connection after.
struct Refusal {
  int status;
  std::string reason;
  std::string method;  // as far as the request line was read; empty otherwise
  std::string path;
};

// The buffered bytes do not hold a whole head yet, and nothing in them is wrong so far.
struct Incomplete {};

using HeadReading = std::variant<Incomplete, Refusal, RequestHead>;

struct HttpRequest {
  std::string method;
  std::string path;
  // Looks a request header up by name, case-insensitively; nullopt when absent.
  std::function<std::optional<std::string>(std::string_view)> header;
};

struct HttpResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

}  // namespace talvane::lab
