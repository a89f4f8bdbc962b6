/*
 * Builds the signed room passes of a new session, one entry per seat. The arguments are checked
 * first, then the key is set up, the session id drawn and the clock read, and last the seats are
 * signed in index order. The seats share one session id, one time and one signer, and a failure at
 * any step gives up the whole list.
 */
#include "invites/invites.h"

#include <optional>

#include "invites/seat_grants.h"
#include "invites/seat_passes.h"
#include "invites/secret.h"
#include "invites/session_id.h"
#include "invites/sources.h"
#include "platform/crypto.h"

namespace talvane::invites {
namespace {

constexpr std::string_view kCredentialsFailure = "Check the project API key and secret.";
constexpr std::string_view kShortSecretFailure = "The API secret is too short: it must be at least 32 characters long.";
constexpr std::string_view kLengthFailure = "Choose a session length of 1 to 24 hours.";
constexpr std::string_view kClockFailure = "Check system clock";
constexpr std::string_view kSignFailure = "Could not sign invitation";

// Accepts 4 to 96 ASCII letters, digits, hyphens and underscores. None of these needs JSON
// escaping, so claims_json writes the issuer as it stands.
bool usable_key(std::string_view key) {
  if (key.size() < 4 || key.size() > 96) return false;
  for (char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Whole seconds since the epoch, the fraction dropped; nullopt before the epoch.
std::optional<std::int64_t> epoch_seconds(std::chrono::system_clock::time_point now) {
  const auto since = now.time_since_epoch();
  // Tested before the cast, which truncates toward zero: half a second before the epoch would
  // otherwise come out as second 0.
  if (since < std::chrono::system_clock::duration::zero()) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

using Entries = Result<std::vector<std::string>>;

}  // namespace

SigningSources system_sources() {
  return {
      platform::secure_random,
      [] { return std::chrono::system_clock::now(); },
  };
}

Result<std::vector<std::string>> invites(std::string_view key, std::string_view secret, const SigningSources& sources,
                                         int hours) {
  if (!usable_key(key)) return Entries::fail(std::string(kCredentialsFailure));
  const auto trimmed = usable_secret(secret);
  if (!trimmed) return Entries::fail(std::string(kShortSecretFailure));
  if (hours < 1 || hours > kLongestSessionHours) return Entries::fail(std::string(kLengthFailure));
  // Declared before the signer, so it is destroyed after it: the signer needs the key bytes for as
  // long as it lives.
  const SigningKey signing_key(*trimmed);
  // Keyed once for the call's 18 passes.
  const auto signer = platform::hmac_sha256_signer(signing_key.bytes());
  if (!signer) return Entries::fail(std::string(kSignFailure));

  const auto session = draw_session_id(sources.random);
  if (!session) return Entries::fail(std::string(kSignFailure));

  const auto now = epoch_seconds(sources.clock());
  if (!now) return Entries::fail(std::string(kClockFailure));

  std::vector<std::string> entries;
  entries.reserve(kSeats);
  for (int seat = 0; seat < kSeats; ++seat) {
    const auto passes =
        sign_seat_passes(key, seat, "seat" + std::to_string(seat), *session + "-", *now, *signer, hours * 3600LL);
    if (!passes) return Entries::fail(std::string(kSignFailure));
    const auto& [squad, radio, all] = passes.value();
    std::string entry;
    // The 2 is for the separators. Squad and all are read without a test because seat_grants fills
    // slots 0 and 2 for every seat; an absent radio pass leaves "~~" in the entry.
    entry.reserve(squad->size() + (radio ? radio->size() : 0) + all->size() + 2);
    entry += *squad;
    entry += '~';
    if (radio) entry += *radio;
    entry += '~';
    entry += *all;
    entries.push_back(std::move(entry));
  }
  return Entries::ok(std::move(entries));
}

Result<std::vector<std::string>> invites(std::string_view key, std::string_view secret, int hours) {
  return invites(key, secret, system_sources(), hours);
}

}  // namespace talvane::invites
