#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "seat-service/http_message.h"
#include "seat-service/lab_settings.h"

namespace talvane::lab {

// The header value the voice session sends with every seat request.
inline constexpr std::string_view kMarkerHeader = "X-Talvane";
inline constexpr std::string_view kMarkerValue = "talvane";

// The local seat service: the console document for every GET, and per-seat room passes
// for POST /seat/<n>. Plain request-to-response logic, so it is tested without sockets.
class SeatService {
 public:
  // `clock` gives whole seconds since the epoch.
  SeatService(LabSettings settings, std::function<std::int64_t()> clock);

  HttpResponse handle(const HttpRequest& request) const;

 private:
  HttpResponse document(const HttpRequest& request) const;
  HttpResponse seat_passes(const HttpRequest& request, std::string_view seat_text) const;

  LabSettings settings_;
  std::function<std::int64_t()> clock_;
  std::string document_;
};

}  // namespace talvane::lab
