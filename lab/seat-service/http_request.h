#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace talvane::lab {

// What the service reads of one request at most. A pass request has no body, so any body
// beyond a few bytes is refused before it is read.
inline constexpr std::size_t kMaxHeadBytes = 16 * 1024;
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

// `text` without the spaces and tabs HTTP allows around a field value or a list item.
std::string_view trimmed(std::string_view text);

// Reads the request head at the start of `buffered`, as a strict HTTP/1.1 server does: CRLF
// line ends only, no folded lines, no control bytes in a field value, exactly one Host for
// HTTP/1.1, at most one Content-Length of digits only and never with Transfer-Encoding, and a
// Content-Length of at most kMaxBodyBytes. A request without Content-Length has an empty body.
HeadReading read_head(std::string_view buffered);

// The path as one log line can hold it: every byte outside printable ASCII, and '%' itself,
// written as %XX, so a path cannot end the line or send terminal escapes.
std::string loggable(std::string_view path);

}  // namespace talvane::lab
