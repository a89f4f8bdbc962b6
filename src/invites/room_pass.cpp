#include "invites/room_pass.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <nlohmann/json.hpp>

#include "invites/claims_json.h"

namespace talvane::invites {
namespace {

constexpr std::string_view kSignFailure = "Could not sign invitation";

std::string base64url(std::span<const unsigned char> bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(written));
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) {
    if (c == '+')
      c = '-';
    else if (c == '/')
      c = '_';
  }
  return text;
}

std::string base64url(std::string_view text) {
  return base64url(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

}  // namespace

Result<std::string> sign_room_pass(const PassClaims& claims, std::span<const unsigned char> key) {
  static const std::string header = base64url(std::string_view(R"({"typ":"JWT","alg":"HS256"})"));

  std::string signing_input;
  try {
    signing_input = header + "." + base64url(claims_json(claims));
  } catch (const nlohmann::json::exception&) {
    return Result<std::string>::fail(std::string(kSignFailure));
  }

  // An empty span may carry no pointer; HMAC wants one even for a zero-length key.
  static constexpr unsigned char kNoKey = 0;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_size = 0;
  if (HMAC(EVP_sha256(), key.empty() ? &kNoKey : key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size(), mac,
           &mac_size) == nullptr) {
    return Result<std::string>::fail(std::string(kSignFailure));
  }
  return Result<std::string>::ok(signing_input + "." + base64url(std::span(mac, mac_size)));
}

}  // namespace talvane::invites
