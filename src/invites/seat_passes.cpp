/*
 * Turns a seat's grants into signed passes, keeping the slot order, and stops at the first pass
 * that fails.
 */
#include "invites/seat_passes.h"

#include "invites/room_pass.h"
#include "invites/seat_grants.h"

namespace talvane::invites {
namespace {

constexpr std::int64_t kNotBeforeLead = 10;

}  // namespace

Result<SeatPasses> sign_seat_passes(std::string_view issuer, int seat, std::string_view identity,
                                    std::string_view room_prefix, std::int64_t now, platform::HmacSigner& signer,
                                    std::int64_t lifetime) {
  SeatPasses passes;
  const auto grants = seat_grants(seat);
  for (size_t slot = 0; slot < grants.size(); ++slot) {
    const auto& grant = grants[slot];
    if (!grant) continue;
    // A named string, so it outlives the signing call: the claims hold only a view of the room
    // name.
    const std::string room = std::string(room_prefix) + std::string(grant->room);
    // With now at 1000 and a lifetime of 7200, the pass is valid from 990 to 8200.
    auto pass = sign_room_pass({issuer, identity, room, grant->publish, now - kNotBeforeLead, now + lifetime}, signer);
    if (!pass) return Result<SeatPasses>::fail(pass.error());
    passes[slot] = std::move(pass).value();
  }
  return Result<SeatPasses>::ok(std::move(passes));
}

}  // namespace talvane::invites
