#include "invites/room_pass.h"

#include <nlohmann/json.hpp>

#include "invites/base64url.h"
#include "platform/crypto.h"

namespace talvane::invites {
namespace {

constexpr std::string_view kSignFailure = "Could not sign invitation";

// The server reads members by name, but the pass's bytes are fixed: keep insertion order.
using OrderedJson = nlohmann::ordered_json;

std::string base64url_text(std::string_view text) {
  return base64url(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

std::string claims_json(const PassClaims& claims) {
  OrderedJson grant;
  grant["canPublish"] = claims.can_publish;
  grant["canPublishData"] = false;
  grant["canSubscribe"] = true;
  grant["canUpdateOwnMetadata"] = true;
  grant["room"] = claims.room;
  grant["roomJoin"] = true;

  OrderedJson body;
  body["exp"] = claims.expiry;
  body["iss"] = claims.issuer;
  body["nbf"] = claims.not_before;
  body["sub"] = claims.identity;
  body["video"] = std::move(grant);
  return body.dump();  // compact; throws on text that is not UTF-8
}

}  // namespace

Result<std::string> sign_room_pass(const PassClaims& claims, std::span<const unsigned char> key) {
  static const std::string header = base64url_text(R"({"typ":"JWT","alg":"HS256"})");

  std::string signing_input;
  try {
    signing_input = header + "." + base64url_text(claims_json(claims));
  } catch (const nlohmann::json::exception&) {
    return Result<std::string>::fail(std::string(kSignFailure));
  }

  const auto mac = platform::hmac_sha256(key, signing_input);
  if (!mac) return Result<std::string>::fail(std::string(kSignFailure));
  return Result<std::string>::ok(signing_input + "." + base64url(*mac));
}

}  // namespace talvane::invites
