/*
 * Checks how invitations are made, from the API key and secret to the signed passes of eight
 * seats. The sources of random bytes and time can be replaced, so most tests fix both and compare
 * the claims byte for byte, while one test uses the real sources to see that sessions differ.
 * Passes are taken apart by splitting entries at '~' and passes at '.', then read with the tests'
 * own decoder and signature check. The lower layers, base64url, the claims text and the signing of
 * a single pass, are tested separately at the end.
 */
#include "invites/invites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "invites/base64url.h"
#include "invites/claims_json.h"
#include "invites/room_pass.h"
#include "invites/secret.h"
#include "invites/sources.h"
#include "pass_reading.h"

namespace talvane::invites {
namespace {

using passes::base64url_decode;
using passes::signature_matches;
using std::chrono::seconds;
using std::chrono::system_clock;

constexpr std::string_view kCredentials = "Check the project API key and secret.";
constexpr std::string_view kShortSecret = "The API secret is too short: it must be at least 32 characters long.";
constexpr std::string_view kClock = "Check system clock";
constexpr std::string_view kSign = "Could not sign invitation";
// As this is exactly the minimum, taking one byte away makes it too short, which the secret tests
// rely on.
const std::string kSecret = "0123456789abcdef0123456789abcdef";  // exactly 32 bytes
// A fixed time gives exact numbers in the claims: with the default two hours a pass expires at
// 1800007200.
constexpr std::int64_t kSigningTime = 1'800'000'000;

// Keeps empty parts, so "a~~b" gives "a", "" and "b". The tests depend on this, because the
// position of a field tells which room its pass is for.
std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(at, start)) != std::string::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  // The rest after the last separator, or the whole text if there is none, so the result has at
  // least one part.
  parts.push_back(text.substr(start));
  return parts;
}

// Sources that count their use, so tests can tell what was drawn and in which order.
struct FakeSources {
  unsigned char fill = 0xA5;
  bool random_works = true;
  system_clock::time_point now = system_clock::time_point(seconds(kSigningTime));
  std::vector<std::string> calls;

  // The functions point back to this object, so it must outlive the sources it hands out.
  SigningSources get() {
    return {
        [this](std::span<unsigned char> out) {
          calls.push_back("random");
          std::fill(out.begin(), out.end(), fill);
          // The bytes are filled and the call recorded even when the draw is reported as failed,
          // so only the returned value tells the caller.
          return random_works;
        },
        [this] {
          calls.push_back("clock");
          return now;
        },
    };
  }
};

TEST(InvitesKey, AcceptsOnlyFourToNinetySixLettersDigitsDashesAndUnderscores) {
  struct Case {
    // The case with a zero byte gives its length of 8 explicitly. Without it the string would end
    // after "API" and be refused for being too short, not for the byte itself.
    std::string key;
    bool ok;
  } cases[] = {
      {std::string(3, 'k'), false},
      {std::string(4, 'k'), true},
      {std::string(96, 'k'), true},
      {std::string(97, 'k'), false},
      {"AZaz09-_", true},
      {" APIkey1", false},
      {"APIkey1 ", false},
      {"APIkey1\n", false},
      {"API.key1", false},
      {"API+key1", false},
      {"APIk\xC3\xA9y1", false},  // é
      {std::string("API\0key1", 8), false},
  };
  for (const auto& c : cases) {
    FakeSources sources;
    // The secret is valid throughout, so the key alone decides the outcome.
    auto result = invites(c.key, kSecret, sources.get());
    EXPECT_EQ(result.has_value(), c.ok) << "key [" << c.key << "]";
    if (!c.ok) {
      EXPECT_EQ(result.error(), kCredentials);
    }
  }
}

TEST(InvitesSecret, TrimsUnicodeWhiteSpaceAndNeedsThirtyTwoBytes) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes in UTF-8
  std::string eleven_euros, ten_euros;
  // Eleven signs are 33 bytes and pass, while ten are 30 bytes and fail: the length is counted in
  // bytes, though the error text speaks of characters.
  for (int i = 0; i < 11; ++i) eleven_euros += euro;
  for (int i = 0; i < 10; ++i) ten_euros += euro;
  const std::string nbsp = "\xC2\xA0", ideographic = "\xE3\x80\x80", em_space = "\xE2\x80\x83";
  struct Case {
    // Dropping the first byte of kSecret leaves 31, so padding must not lift it over the limit.
    // The last case has blanks inside: 16 + 3 + 13 = 32 bytes, which is just enough.
    std::string secret;
    bool ok;
  } cases[] = {
      {"  " + kSecret.substr(1) + "  ", false},
      {"\n" + kSecret + "\n", true},
      {"\r\n\t" + kSecret + " \r\n", true},
      {eleven_euros, true},
      {ten_euros, false},
      {nbsp + ideographic + kSecret.substr(1) + em_space, false},
      {nbsp + kSecret + ideographic, true},
      {"", false},
      {std::string(64, ' '), false},
      {kSecret.substr(0, 16) + "   " + kSecret.substr(16, 13), true},  // inner blanks count
  };
  for (const auto& c : cases) {
    FakeSources sources;
    auto result = invites("APIkey1", c.secret, sources.get());
    // Names the case by its size, as white space would be hard to tell apart in the output.
    EXPECT_EQ(result.has_value(), c.ok) << "secret of " << c.secret.size() << " bytes";
    if (!c.ok) {
      EXPECT_EQ(result.error(), kShortSecret);
    }
  }
}

TEST(InvitesSecret, PassesOfAPaddedSecretVerifyWithTheTrimmedSecretAlone) {
  FakeSources sources;
  auto result = invites("APIkey1", "\n" + kSecret + "\n", sources.get());
  ASSERT_TRUE(result);
  for (const auto& entry : result.value()) {
    for (const auto& pass : split(entry, '~')) {
      if (!pass.empty()) {
        EXPECT_TRUE(signature_matches(pass, kSecret));
      }
    }
  }
  // Trimming gives back exactly the 32 bytes between the line breaks.
  EXPECT_EQ(usable_secret("\n" + kSecret + "\n"), std::optional<std::string_view>(kSecret));
}

TEST(InvitesOrder, ChecksCredentialsBeforeDrawingAndReadsTheClockAfterTheSessionId) {
  // One second before 1970, a time that the signing must refuse.
  const auto before_epoch = system_clock::time_point(-seconds(1));
  {
    FakeSources sources;
    sources.now = before_epoch;
    // Both sources are broken here, so reaching either one would change the error to that of
    // signing or of the clock. The key is checked first, then the secret, then the hours.
    sources.random_works = false;
    EXPECT_EQ(invites("k.y", kSecret, sources.get()).error(), kCredentials);
    EXPECT_EQ(invites("APIkey1", "short", sources.get()).error(), kShortSecret);
    EXPECT_EQ(invites("APIkey1", kSecret, sources.get(), 25).error(), "Choose a session length of 1 to 24 hours.");
    EXPECT_EQ(invites("APIkey1", kSecret, sources.get(), 0).error(), "Choose a session length of 1 to 24 hours.");
    EXPECT_TRUE(sources.calls.empty());
  }
  {
    FakeSources sources;
    sources.now = before_epoch;
    EXPECT_EQ(invites("APIkey1", kSecret, sources.get()).error(), kClock);
    // The clock is read after the random draw, and nothing is drawn again once it has been
    // refused.
    EXPECT_EQ(sources.calls, (std::vector<std::string>{"random", "clock"}));
  }
  {
    FakeSources sources;
    // Cutting this to whole seconds towards zero would give 0, which looks like a valid time, so
    // the sign has to be checked on the full value.
    sources.now = system_clock::time_point(-std::chrono::milliseconds(500));  // not yet 1970
    EXPECT_EQ(invites("APIkey1", kSecret, sources.get()).error(), kClock);
  }
  {
    FakeSources sources;
    sources.random_works = false;
    EXPECT_EQ(invites("APIkey1", kSecret, sources.get()).error(), kSign);
  }
}

// The exact bytes of a pass's claims, members in the order the server and the reader expect.
std::string expected_claims(int seat, const std::string& room, bool publish, std::int64_t lifetime = 7200) {
  return R"({"exp":)" + std::to_string(kSigningTime + lifetime) + R"(,"iss":"APIkey1","nbf":)" +
         std::to_string(kSigningTime - 10) + R"(,"sub":"seat)" + std::to_string(seat) + R"(","video":{"canPublish":)" +
         (publish ? "true" : "false") +
         R"(,"canPublishData":false,"canSubscribe":true,"canUpdateOwnMetadata":true,"room":")" + room +
         R"(","roomJoin":true}})";
}

TEST(InvitesResult, EightSeatEntriesOfExactlySerialisedPasses) {
  FakeSources sources;
  // With all bits set, the bits that are forced to other values stand out in the session id.
  sources.fill = 0xFF;
  sources.now += std::chrono::milliseconds(999);  // the fraction is dropped
  auto result = invites("APIkey1", kSecret, sources.get());
  ASSERT_TRUE(result);
  const auto& entries = result.value();
  ASSERT_EQ(entries.size(), 8u);

  // Byte 6 turns from ff to 4f for version 4, and byte 8 from ff to bf because its top two bits
  // must be 10.
  const std::string session = "ffffffffffff4fffbfffffffffffffff";  // version and variant bits set
  const std::string header = base64url_decode("eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzI1NiJ9");
  ASSERT_EQ(header, R"({"typ":"JWT","alg":"HS256"})");
  for (int seat = 0; seat < 8; ++seat) {
    const bool leader = seat < 2;
    // Seats 0, 2, 3 and 4 form squad a, and seats 1, 5, 6 and 7 form squad b; seats 0 and 1 lead
    // them.
    const std::string squad = (seat == 0 || (seat >= 2 && seat <= 4)) ? "a" : "b";
    const auto fields = split(entries[seat], '~');
    ASSERT_EQ(fields.size(), 3u) << "seat " << seat;
    // The middle field is the radio pass, which only the two leaders get. For the others it stays
    // empty, so the third field keeps its place.
    EXPECT_EQ(fields[1].empty(), !leader) << "seat " << seat;

    // The room of each field and whether its pass may publish there. Each seat may speak in its
    // squad, but in the room for all only a leader may.
    const std::pair<std::string, bool> rooms[] = {{squad, true}, {"radio", true}, {"all", leader}};
    for (int slot = 0; slot < 3; ++slot) {
      if (fields[slot].empty()) continue;
      const auto parts = split(fields[slot], '.');
      ASSERT_EQ(parts.size(), 3u);
      EXPECT_EQ(base64url_decode(parts[0]), header);
      EXPECT_EQ(base64url_decode(parts[1]),
                expected_claims(seat, session + "-" + rooms[slot].first, rooms[slot].second))
          << "seat " << seat << " slot " << slot;
      EXPECT_TRUE(signature_matches(fields[slot], kSecret));
    }
  }
}

TEST(InvitesResult, PassesLastTheSessionLengthAskedFor) {
  for (const int hours : {1, 2, 24}) {
    FakeSources sources;
    auto result = invites("APIkey1", kSecret, sources.get(), hours);
    ASSERT_TRUE(result) << hours;
    // Seat 5 is no leader, and its third field is the pass for all, hence publish is false below.
    const auto claims = base64url_decode(split(split(result.value()[5], '~')[2], '.')[1]);
    // The room is taken from the claims themselves because only the times are being tested; 24
    // hours must give a lifetime of 86400 seconds.
    const auto room = nlohmann::json::parse(claims)["video"]["room"].get<std::string>();
    EXPECT_EQ(claims, expected_claims(5, room, false, hours * 3600LL)) << hours;
  }
}

TEST(InvitesResult, EveryCallStartsANewSession) {
  std::set<std::string> sessions;
  for (int call = 0; call < 2; ++call) {
    // Without sources given, the real random bytes and the real clock are used.
    auto result = invites("APIkey1", kSecret);
    ASSERT_TRUE(result);
    // The whole entry is split at '.', which works because the second part still belongs to the
    // first pass; the first '~' comes only after that pass's signature.
    const auto claims = nlohmann::json::parse(base64url_decode(split(result.value()[0], '.')[1]));
    const std::string room = claims["video"]["room"];
    const std::string session = room.substr(0, room.find('-'));
    EXPECT_EQ(session.size(), 32u);
    EXPECT_EQ(session.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The thirteenth digit is the version number, which is 4 whatever was drawn.
    EXPECT_EQ(session[12], '4');
    sessions.insert(session);
  }
  EXPECT_EQ(sessions.size(), 2u);
}

// RFC 4648's vectors, and bytes that need the two letters where base64url differs from base64.
TEST(Base64url, EncodesWithTheUrlSafeAlphabetAndNoPadding) {
  // The last case, fb ff bf, splits into the six-bit values 62, 63, 62 and 63, the two places
  // where the alphabets differ: "-_-_" here and "+/+/" in plain base64.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "-_-_"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64url(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())), text);
  }
}

// Every byte value at each of the three places of a group, with each length of the last group,
// read back by the tests' own decoder; appending keeps the text already there.
TEST(Base64url, EveryByteValueAtEveryPlaceReadsBack) {
  // Byte i is i % 256: as 3 and 256 share no factor, 768 bytes put every value at every place once.
  std::string bytes;
  for (int i = 0; i < 3 * 256; ++i) bytes.push_back(static_cast<char>(i % 256));
  // 768 is a multiple of three, so 0, 1 and 2 extra bytes end the input with a group of three, one
  // and two bytes.
  for (std::size_t extra = 0; extra < 3; ++extra) {
    const std::string input = bytes + std::string(extra, '\xa5');
    std::string text = "kept.";
    append_base64url(text, std::span(reinterpret_cast<const unsigned char*>(input.data()), input.size()));
    ASSERT_TRUE(text.starts_with("kept."));
    // Skips the five characters of "kept.", which are not part of the encoded text.
    EXPECT_EQ(base64url_decode(std::string_view(text).substr(5)), input) << extra;
  }
}

TEST(RoomPass, EscapesTextAndRefusesWhatIsNotUtf8) {
  const std::span<const unsigned char> key(reinterpret_cast<const unsigned char*>(kSecret.data()), kSecret.size());
  const auto signer = platform::hmac_sha256_signer(key);
  ASSERT_TRUE(signer);
  // The values are, in order, the issuer, the subject, the room, the right to publish, the start
  // and the expiry, as the claims below show. One signer serves all three passes of this test.
  auto lab = sign_room_pass({"devkey", "Sam", "a", true, 90, 200}, *signer);
  ASSERT_TRUE(lab);
  EXPECT_EQ(base64url_decode(split(lab.value(), '.')[1]),
            R"({"exp":200,"iss":"devkey","nbf":90,"sub":"Sam","video":{"canPublish":true,"canPublishData":false,)"
            R"("canSubscribe":true,"canUpdateOwnMetadata":true,"room":"a","roomJoin":true}})");

  auto quoted = sign_room_pass({"devkey", "S\"a\\m\n", "a", false, 0, 1}, *signer);
  ASSERT_TRUE(quoted);
  // Parsed rather than compared as text: what counts is that the quote, the backslash and the line
  // break come back unchanged.
  EXPECT_EQ(nlohmann::json::parse(base64url_decode(split(quoted.value(), '.')[1]))["sub"], "S\"a\\m\n");

  // The byte FF can't occur in UTF-8. The refusal comes back as an error value and not as an
  // exception.
  auto broken = sign_room_pass({"devkey", "S\xFF", "a", true, 0, 1}, *signer);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), kSign);
}

// The claims, written directly, are byte for byte what the JSON library writes for the same
// object, whatever the texts hold.
TEST(ClaimsJson, IsTheJsonLibrarysOwnSerialisation) {
  const std::vector<std::string> texts = {
      "seat3",
      "0123456789abcdef0123456789abcdef-radio",
      "",
      "a/b",
      "S\"a\\m\n",
      "tab\there",
      "del\x7f",
      "Zo\xc3\xab",
      "\xe2\x82\xac",
      "\x01\x1f",
      "API_key-1",
  };
  for (const auto& text : texts) {
    for (const bool publish : {true, false}) {
      // The same text goes into all three string members, so each of them must be escaped alike;
      // the negative start checks that the sign is written.
      const PassClaims claims{text, text, text, publish, -10, 1'800'007'200};
      // This type keeps members in the order they are added, so the assignments here set the
      // expected order; the library's ordinary object would sort them by name.
      nlohmann::ordered_json grant;
      grant["canPublish"] = publish;
      grant["canPublishData"] = false;
      grant["canSubscribe"] = true;
      grant["canUpdateOwnMetadata"] = true;
      grant["room"] = text;
      grant["roomJoin"] = true;
      nlohmann::ordered_json body;
      body["exp"] = claims.expiry;
      body["iss"] = text;
      body["nbf"] = claims.not_before;
      body["sub"] = text;
      body["video"] = grant;
      EXPECT_EQ(claims_json(claims), body.dump()) << text;
    }
  }
  // At this level invalid UTF-8 raises the library's own exception, unlike in sign_room_pass,
  // which answers with an error.
  EXPECT_THROW(claims_json({"devkey", "seat0", "a\xff", true, 0, 1}), nlohmann::json::exception);
}

}  // namespace
}  // namespace talvane::invites
