#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/crypto.h"

namespace talvane::invites {

// One seat's passes by slot; nullopt where the seat has no grant.
using SeatPasses = std::array<std::optional<std::string>, 3>;

inline constexpr std::int64_t kTwoHours = 7200;

// Signs a seat's passes, valid from 10 s before `now` until `lifetime` seconds after it, under the
// identity given, in the rooms `room_prefix` + the grant's room name. Fails with the signer's text.
Result<SeatPasses> sign_seat_passes(std::string_view issuer, int seat, std::string_view identity,
                                    std::string_view room_prefix, std::int64_t now, platform::HmacSigner& signer,
                                    std::int64_t lifetime = kTwoHours);

}  // namespace talvane::invites
