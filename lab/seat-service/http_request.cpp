/*
 * Turns the bytes a client has sent so far into a checked request head or a refusal with a status.
 * read_head finds the blank line and applies the size limit, then hands a complete head to
 * HeadParser, which takes the request line, then the fields, then the checks that need all fields
 * together. Nothing is kept between calls, so each read_head call starts again from the first
 * buffered byte. Field names are stored in lower case, and RequestHead::field relies on that.
 */
#include "seat-service/http_request.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace talvane::lab {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // Only A to Z change, whatever the locale; bytes of non-ASCII text pass through untouched.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return out;
}

// The characters of a method or a field name.
bool token_char(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return token_char(c); });
}

// Visible characters, spaces and tabs, and the bytes of non-ASCII text; never a control byte.
bool field_value(std::string_view text) {
  // The comparison is on unsigned bytes, so those from 0x80 up count as greater than a space and
  // pass.
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c == '\t' || (c >= ' ' && c != 0x7f); });
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in one pass, so "%2541" becomes "%41" and is not decoded again. The result may hold any
// byte, control bytes included, which is why loggable escapes a path again.
std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: "%41" has its last digit at index 2 of 3 and gives 4 *
    // 16 + 1 = 65, an 'A', while "%4" is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_digit(text[i + 1]);
    const int low = hex_digit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// Whether a line feed appears without the carriage return before it.
bool bare_line_feed(std::string_view text) {
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
    // The first byte has nothing before it, so a line feed there is bare too.
    if (at == 0 || text[at - 1] != '\r') return true;
  }
  return false;
}

// The list of a Connection field holds `option`, in any case.
bool lists(std::string_view list, std::string_view option) {
  // Only the list items are lowered, so `option` must be given in lower case.
  while (!list.empty()) {
    const auto comma = list.find(',');
    if (lower(trimmed(list.substr(0, comma))) == option) return true;
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return false;
}

// Used for one head only. It holds a view of the caller's bytes while parsing, but copies what it
// keeps into head_, so the result does not depend on the buffer.
class HeadParser {
 public:
  explicit HeadParser(std::string_view head) : rest_(head) {}

  HeadReading parse() {
    // The request line comes first because later refusals quote its method and path, and framing
    // depends on its version.
    if (auto refused = request_line()) return *refused;
    while (!rest_.empty()) {
      if (auto refused = field_line(next_line())) return *refused;
    }
    if (auto refused = framing()) return *refused;
    return head_;
  }

 private:
  std::string_view next_line() {
    // The last line may lack its CRLF; the rest is then taken as that line and rest_ becomes
    // empty, which ends the loop in parse.
    const auto end = rest_.find("\r\n");
    const std::string_view line = rest_.substr(0, end);
    rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 2);
    return line;
  }

  // Method and path are whatever has been stored by now: a bad method leaves both empty, a bad
  // target leaves only the path empty.
  Refusal refuse(int status, std::string reason) const { return {status, std::move(reason), head_.method, head_.path}; }

  std::optional<Refusal> request_line() {
    const std::string_view line = next_line();
    const auto first = line.find(' ');
    const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    // Exactly two spaces are allowed. In "GET /a HTTP/1.1" they are at 3 and 6, so the target is
    // the 2 characters from 4 and the version starts at 7.
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
      return refuse(400, "the request line is not: method, target, version");
    }
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    if (!token(method)) return refuse(400, "the method is not a token");
    head_.method = std::string(method);
    const bool printable =
        std::all_of(target.begin(), target.end(), [](unsigned char c) { return c > ' ' && c < 0x7f; });
    if (!target.starts_with('/') || !printable) return refuse(400, "the target is not a path");
    // The query is cut off before decoding, so an escaped question mark, %3F, stays part of the
    // path.
    const auto decoded = percent_decoded(target.substr(0, target.find('?')));
    if (!decoded) return refuse(400, "the path has a broken percent escape");
    head_.path = *decoded;
    if (version == "HTTP/1.0") {
      http10_ = true;
      head_.keep_alive = false;
    } else if (version != "HTTP/1.1") {
      // "HTTP/2.0" has the right shape and gets 505; "HTTP/2" is too short and gets 400.
      const bool http = version.size() == 8 && version.starts_with("HTTP/") && version[6] == '.';
      return http ? refuse(505, "only HTTP/1.1 and HTTP/1.0 are served") : refuse(400, "the version is not HTTP");
    }
    return std::nullopt;
  }

  std::optional<Refusal> field_line(std::string_view line) {
    const auto colon = line.find(':');
    // The token check also refuses an empty name, a space before the colon, and a folded line,
    // which starts with a space or tab.
    if (colon == std::string_view::npos || !token(line.substr(0, colon))) {
      return refuse(400, "a header line is not a name, a colon and a value");
    }
    const std::string_view value = trimmed(line.substr(colon + 1));
    // This also catches a lone carriage return, which neither next_line nor bare_line_feed stops
    // at.
    if (!field_value(line.substr(colon + 1))) return refuse(400, "a header value holds a control byte");
    head_.fields.emplace_back(lower(line.substr(0, colon)), std::string(value));
    return std::nullopt;
  }

  std::optional<Refusal> framing() {
    const auto count = [this](std::string_view name) {
      return std::count_if(head_.fields.begin(), head_.fields.end(), [name](const auto& f) { return f.first == name; });
    };
    // An HTTP/1.0 request may come without a Host.
    if (!http10_ && count("host") != 1) return refuse(400, "an HTTP/1.1 request needs exactly one Host");
    if (count("transfer-encoding") > 0) {
      if (count("content-length") > 0) return refuse(400, "both Content-Length and Transfer-Encoding");
      return refuse(411, "send the body with a Content-Length");
    }
    // Counted before the lookup, because field would join repeated values into one string.
    if (count("content-length") > 1) return refuse(400, "more than one Content-Length");
    if (const auto length = head_.field("content-length")) {
      const bool digits =
          !length->empty() && std::all_of(length->begin(), length->end(), [](char c) { return c >= '0' && c <= '9'; });
      // from_chars stops at the first character that is not a digit, so without this check "12x"
      // would be read as 12.
      if (!digits) return refuse(400, "the Content-Length is not a number");
      std::uint64_t value = 0;
      const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), value);
      // After the digits check the only possible error is overflow, which is answered like any
      // other length above the limit: 1024 passes, 1025 does not.
      if (error != std::errc() || value > kMaxBodyBytes) return refuse(413, "this service takes no request body");
      head_.content_length = static_cast<std::size_t>(value);
    }
    // The option can only turn keep_alive off; an HTTP/1.0 request asking for keep-alive is still
    // closed.
    if (const auto connection = head_.field("connection"); connection && lists(*connection, "close")) {
      head_.keep_alive = false;
    }
    if (const auto expect = head_.field("expect")) head_.expects_continue = lower(*expect) == "100-continue";
    return std::nullopt;
  }

  std::string_view rest_;
  RequestHead head_;
  bool http10_ = false;
};

}  // namespace

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // For " a b " the first kept index is 1 and the last is 3, so the length is 3 - 1 + 1.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<std::string> RequestHead::field(std::string_view name) const {
  const std::string wanted = lower(name);
  std::optional<std::string> value;
  for (const auto& [key, text] : fields) {
    if (key != wanted) continue;
    value = value ? *value + ", " + text : text;
  }
  return value;
}

HeadReading read_head(std::string_view buffered) {
  const auto end = buffered.find("\r\n\r\n");
  // While there is no blank line `end` is npos, the largest value, so min picks the size limit. A
  // bare line feed is thus refused at once instead of waiting for more bytes.
  const std::string_view seen = buffered.substr(0, std::min(end, kMaxHeadBytes));
  if (bare_line_feed(seen)) return Refusal{400, "a line ends without a carriage return", {}, {}};
  if (end == std::string_view::npos || end + 4 > kMaxHeadBytes) {
    // A head found but too long always falls through to the 431, since the buffer then holds more
    // than the limit.
    if (buffered.size() < kMaxHeadBytes) return Incomplete{};
    return Refusal{431, "the request head is too large", {}, {}};
  }
  // Keeps the last field's CRLF but leaves out the blank line, which field_line would refuse as a
  // line without a colon.
  HeadReading reading = HeadParser(buffered.substr(0, end + 2)).parse();
  if (auto* head = std::get_if<RequestHead>(&reading)) head->size = end + 4;
  return reading;
}

std::string loggable(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps the shifted value between 0 and 15 for the table; byte 0x1b becomes
  // "%1B".
  for (const unsigned char c : path) {
    if (c > ' ' && c < 0x7f && c != '%') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

}  // namespace talvane::lab
