#include "invites/claims_json.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

namespace talvane::invites {
namespace {

// Text that JSON writes as it is: printable ASCII but the quote and the backslash.
bool plain(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
}

// A pass is signed for every seat and room of a session, so the usual text (keys, identities,
// room names) is written directly; anything else goes through the JSON library's escaping.
void append_text(std::string& out, std::string_view text) {
  if (plain(text)) {
    out += '"';
    out += text;
    out += '"';
  } else {
    out += nlohmann::json(std::string(text)).dump();
  }
}

void append_number(std::string& out, std::int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

std::string claims_json(const PassClaims& claims) {
  std::string out;
  out.reserve(256);
  out += R"({"exp":)";
  append_number(out, claims.expiry);
  out += R"(,"iss":)";
  append_text(out, claims.issuer);
  out += R"(,"nbf":)";
  append_number(out, claims.not_before);
  out += R"(,"sub":)";
  append_text(out, claims.identity);
  out += R"(,"video":{"canPublish":)";
  out += claims.can_publish ? "true" : "false";
  out += R"(,"canPublishData":false,"canSubscribe":true,"canUpdateOwnMetadata":true,"room":)";
  append_text(out, claims.room);
  out += R"(,"roomJoin":true}})";
  return out;
}

}  // namespace talvane::invites
