/*
 * Signs a set of claims as a token of three base64url parts joined by dots: a fixed header, the
 * claims JSON and the MAC of the first two.
 */
#include "invites/room_pass.h"

#include <nlohmann/json.hpp>

#include "invites/base64url.h"
#include "invites/claims_json.h"
#include "platform/crypto.h"

namespace talvane::invites {
namespace {

constexpr std::string_view kSignFailure = "Could not sign invitation";

std::span<const unsigned char> bytes_of(std::string_view text) {
  return std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

}  // namespace

Result<std::string> sign_room_pass(const PassClaims& claims, platform::HmacSigner& signer) {
  static const std::string header = base64url(bytes_of(R"({"typ":"JWT","alg":"HS256"})"));

  std::string claims_text;
  try {
    claims_text = claims_json(claims);
  } catch (const nlohmann::json::exception&) {
    return Result<std::string>::fail(std::string(kSignFailure));
  }
  // The pass grows in one buffer: header, claims, then the signature of the two.
  std::string pass;
  // The 48 covers the two dots, the 43 characters of a 32-byte MAC and the rounding of the claims'
  // length.
  pass.reserve(header.size() + claims_text.size() * 4 / 3 + 48);
  pass += header;
  pass += '.';
  append_base64url(pass, bytes_of(claims_text));
  // Signed before the second dot goes in: the MAC covers exactly header, dot and claims.
  const auto mac = signer.sign(pass);
  if (!mac) return Result<std::string>::fail(std::string(kSignFailure));
  pass += '.';
  append_base64url(pass, *mac);
  return Result<std::string>::ok(std::move(pass));
}

}  // namespace talvane::invites
