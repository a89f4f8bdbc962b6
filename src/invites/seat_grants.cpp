/*
 * Maps a seat number to its room grants and its lab name.
 */
#include "invites/seat_grants.h"

namespace talvane::invites {

SeatGrants seat_grants(int seat) {
  const bool leader = seat < 2;
  // Seats 0, 2, 3 and 4 form squad a; seats 1, 5, 6 and 7 form squad b.
  const bool squad_a = seat == 0 || (seat >= 2 && seat <= 4);
  std::optional<Grant> radio;
  if (leader) radio = Grant{"radio", true};
  return {Grant{squad_a ? "a" : "b", true}, radio, Grant{"all", leader}};
}

std::string_view seat_name(int seat) {
  static constexpr std::array<std::string_view, kSeats> names{"Sam",   "Riley",  "Alex",   "Jordan",
                                                              "Quinn", "Taylor", "Morgan", "Casey"};
  return names.at(static_cast<size_t>(seat));
}

}  // namespace talvane::invites
