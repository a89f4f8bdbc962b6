/*
 * Turns one request into one response, picking the route by method and path: GET and HEAD get the
 * console page, a POST under /seat/ gets one seat's signed passes. The page is held in two forms,
 * the embedded brotli bytes and a copy unpacked at construction, and the request's headers choose
 * between them. For passes, the caller is checked first, then the seat, and only then is anything
 * signed.
 */
#include "seat-service/seat_service.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "document/document.h"
#include "invites/seat_grants.h"
#include "invites/seat_passes.h"
#include "seat-service/http_request.h"

namespace talvane::lab {
namespace {

HttpResponse text(int status, std::string body) {
  return {status, "text/plain; charset=utf-8", std::move(body) + "\n", {}};
}

// Whether Accept-Encoding lists "br" without refusing it by a quality of zero.
bool accepts_brotli(const HttpRequest& request) {
  const auto accepted = request.header("Accept-Encoding");
  if (!accepted) return false;
  std::string_view rest = *accepted;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    // With no comma left, find() gives npos and substr() takes the whole remainder; `rest` then
    // becomes empty and ends the loop.
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const auto semicolon = item.find(';');
    std::string coding(trimmed(item.substr(0, semicolon)));
    std::transform(coding.begin(), coding.end(), coding.begin(), [](unsigned char c) { return std::tolower(c); });
    // Only the name itself counts: a client that sends just "*" gets the unpacked page.
    if (coding != "br") continue;
    if (semicolon == std::string_view::npos) return true;
    const std::string_view quality = trimmed(item.substr(semicolon + 1));
    if (!quality.starts_with("q=")) return true;
    // For "gzip, br;q=0" the second item gives the coding "br" and the quality "q=0", which reads
    // as 0 and refuses brotli. The copy is there because strtod needs a terminated string.
    return std::strtod(std::string(quality.substr(2)).c_str(), nullptr) > 0;
  }
  return false;
}

// Passes go only to pages that reached the service by its loopback name, which keeps a
// rebound foreign host name from reading them as same-origin.
bool loopback_host(const HttpRequest& request, int port) {
  const auto host = request.header("Host");
  // The header must match whole, port included: on port 17883 "localhost:17883" passes and a bare
  // "localhost" does not.
  const std::string suffix = ":" + std::to_string(port);
  return host && (*host == "127.0.0.1" + suffix || *host == "localhost" + suffix);
}

// Exactly one digit below kSeats, so an empty text, "07" and "3/" are all refused. The size check
// must come first, as it guards text[0].
std::optional<int> seat_number(std::string_view text) {
  if (text.size() != 1 || text[0] < '0' || text[0] >= '0' + invites::kSeats) return std::nullopt;
  return text[0] - '0';
}

}  // namespace

// Unpacks the page once, so requests only copy it. Damaged embedded bytes make value() throw
// std::bad_optional_access, and no service comes to be.
SeatService::SeatService(LabSettings settings, std::function<std::int64_t()> clock)
    : settings_(std::move(settings)), clock_(std::move(clock)), document_(document::decompress().value()) {}

HttpResponse SeatService::handle(const HttpRequest& request) const {
  if (request.method == "GET" || request.method == "HEAD") return document(request);
  constexpr std::string_view seat_prefix = "/seat/";
  if (request.method == "POST" && request.path.starts_with(seat_prefix)) {
    return seat_passes(request, std::string_view(request.path).substr(seat_prefix.size()));
  }
  if (request.method == "POST") return text(404, "Not found: seats are at /seat/0 to /seat/7");
  return text(405, "Method not allowed: use GET for the console or POST /seat/<n> for passes");
}

HttpResponse SeatService::document(const HttpRequest& request) const {
  HttpResponse response{
      200, "text/html; charset=utf-8", {}, {{"Vary", "Accept-Encoding"}, {"Cache-Control", "no-store"}}};
  if (accepts_brotli(request)) {
    const auto packed = document::compressed_bytes();
    response.body.assign(reinterpret_cast<const char*>(packed.data()), packed.size());
    response.headers.emplace_back("Content-Encoding", "br");
  } else {
    response.body = document_;
  }
  return response;
}

HttpResponse SeatService::seat_passes(const HttpRequest& request, std::string_view seat_text) const {
  // A browser lets a page of another origin send a custom header only after a preflight, and
  // handle() answers that OPTIONS request with 405. A request lacking the header compares unequal
  // and is refused as well.
  if (request.header(kMarkerHeader) != std::string(kMarkerValue) || !loopback_host(request, settings_.port)) {
    return text(403, "Forbidden: seat passes are only for the local console");
  }
  const auto seat = seat_number(seat_text);
  if (!seat) return text(404, "Unknown seat: use 0 to 7");

  const std::string_view secret = settings_.secret;
  // A view of the bytes in settings_, not a copy.
  const std::span<const unsigned char> key(reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
  const auto signer = platform::hmac_sha256_signer(key);
  if (!signer) return text(500, "Could not sign the seat's passes");
  const auto signed_passes =
      invites::sign_seat_passes(settings_.key, *seat, invites::seat_name(*seat), "", clock_(), *signer);
  if (!signed_passes) return text(500, "Could not sign the seat's passes");
  nlohmann::json passes = nlohmann::json::array();
  for (const auto& pass : signed_passes.value()) {
    // A place without a pass becomes null rather than being skipped, so the later passes keep
    // their positions in the array.
    if (pass) {
      passes.push_back(*pass);
    } else {
      passes.push_back(nullptr);
    }
  }
  return {200, "application/json", passes.dump(), {{"Cache-Control", "no-store"}}};
}

}  // namespace talvane::lab
