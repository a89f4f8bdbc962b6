#include "invites/room_pass.h"

#include <nlohmann/json.hpp>

#include "invites/base64url.h"
#include "invites/claims_json.h"
#include "platform/crypto.h"

namespace talvane::invites {
namespace {

constexpr std::string_view kSignFailure = "Could not sign invitation";

std::string base64url_text(std::string_view text) {
  return base64url(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

}  // namespace

Result<std::string> sign_room_pass(const PassClaims& claims, platform::HmacSigner& signer) {
  static const std::string header = base64url_text(R"({"typ":"JWT","alg":"HS256"})");

  std::string signing_input;
  try {
    signing_input = header + "." + base64url_text(claims_json(claims));
  } catch (const nlohmann::json::exception&) {
    return Result<std::string>::fail(std::string(kSignFailure));
  }

  const auto mac = signer.sign(signing_input);
  if (!mac) return Result<std::string>::fail(std::string(kSignFailure));
  return Result<std::string>::ok(signing_input + "." + base64url(*mac));
}

}  // namespace talvane::invites
