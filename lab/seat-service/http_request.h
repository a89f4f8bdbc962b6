#pragma once
#include <string>
#include <string_view>

#include "seat-service/http_message.h"

namespace talvane::lab {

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
