#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/crypto.h"

namespace talvane::invites {

// The claims of one room pass: a LiveKit access token for one participant and one room.
struct PassClaims {
  std::string_view issuer;    // the project's API key
  std::string_view identity;  // the participant identity (`sub`)
  std::string_view room;      // the full room name
  bool can_publish;
  std::int64_t not_before;  // seconds since the epoch
  std::int64_t expiry;      // seconds since the epoch
};

// The pass in compact HS256 form, signed by `signer`. Text values are JSON-escaped as needed;
// text that is not valid UTF-8 fails with "Could not sign invitation".
Result<std::string> sign_room_pass(const PassClaims& claims, platform::HmacSigner& signer);

}  // namespace talvane::invites
