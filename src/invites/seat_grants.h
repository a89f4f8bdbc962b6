#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace talvane::invites {

struct Grant {
  std::string_view room;
  bool publish;
};

// A seat's grants by slot: squad room, radio (leaders only), all (leaders publish).
// Must match the document's seat rules.
using SeatGrants = std::array<std::optional<Grant>, 3>;

inline constexpr int kSeats = 8;

// Seat 0 to 7; anything else is the caller's fault.
SeatGrants seat_grants(int seat);

// "Sam" to "Casey", the identities of the local lab.
std::string_view seat_name(int seat);

}  // namespace talvane::invites
