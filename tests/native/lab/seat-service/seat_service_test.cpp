/*
 * Drives SeatService and the HTTP request reader in memory, with no sockets. For the service, call
 * hands a method, a path and a header lookup to handle, and the tests inspect the response's
 * status, headers and body, reading any passes back through their signature and claims. For the
 * reader, raw request text goes to read_head, which answers with a RequestHead, Incomplete or a
 * Refusal carrying an HTTP status. The two halves meet only in the service's use of a parsed
 * method, path and header fields.
 */
#include "seat-service/seat_service.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <map>
#include <nlohmann/json.hpp>

#include "document/document.h"
#include "pass_reading.h"
#include "seat-service/http_request.h"
#include "seat-service/lab_settings.h"

namespace talvane::lab {
namespace {

// A fixed clock lets the time claims be compared exactly: nbf must be 1,799,999,990 and exp
// 1,800,007,200.
constexpr std::int64_t kNow = 1'800'000'000;

struct Call {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;
};

// Builds a new service for each request, so nothing carries over between calls. The settings are
// taken by value and moved in, which leaves the caller's copy usable for checking signatures
// afterwards.
HttpResponse call(const Call& c, LabSettings settings = {}) {
  const SeatService service(std::move(settings), [] { return kNow; });
  return service.handle({c.method, c.path, [&c](std::string_view name) -> std::optional<std::string> {
                           for (const auto& [key, value] : c.headers) {
                             // HTTP header names ignore case. The name is copied into a string
                             // first because strcasecmp needs a terminating NUL, which a
                             // string_view does not promise.
                             if (strcasecmp(key.c_str(), std::string(name).c_str()) == 0) return value;
                           }
                           return std::nullopt;
                         }});
}

// The two headers a seat request needs. The refusal test below leaves out or alters one at a time
// and expects 403.
const std::map<std::string, std::string> kConsole = {{"X-Talvane", "talvane"}, {"Host", "127.0.0.1:17883"}};

// The claims of a pass whose signature checks out with `secret`.
nlohmann::json verified_claims(const std::string& pass, const std::string& secret) {
  EXPECT_TRUE(passes::signature_matches(pass, secret));
  return passes::claims_of(pass);
}

TEST(SeatService, ServesTheDocumentForEveryPath) {
  const std::string raw = document::decompress().value();
  for (const char* path : {"/", "/index.html", "/missing.js", "/a/b/c"}) {
    const auto plain = call({"GET", path, {}});
    EXPECT_EQ(plain.status, 200) << path;
    EXPECT_EQ(plain.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(plain.body, raw) << path;

    const auto packed = call({"GET", path, {{"Accept-Encoding", "gzip, deflate, br"}}});
    const auto compressed = document::compressed_bytes();
    // Compared with the stored compressed bytes, so the body must be exactly those and not a fresh
    // compression of the page.
    EXPECT_EQ(packed.body, std::string(reinterpret_cast<const char*>(compressed.data()), compressed.size()));
    EXPECT_NE(std::find(packed.headers.begin(), packed.headers.end(),
                        std::pair<std::string, std::string>{"Content-Encoding", "br"}),
              packed.headers.end());
  }
}

TEST(SeatService, CompressesOnlyForBrowsersThatTakeBrotli) {
  // The match is on whole names, ignoring case: "brotli" begins with "br" but is another name. A
  // weight of zero, written 0 or 0.0, means the browser refuses that coding, while 0.5 still
  // accepts it.
  const std::pair<const char*, bool> cases[] = {
      {"gzip, deflate, br", true}, {"br", true},      {"BR;q=0.5", true},  {"br; q=1", true},
      {"gzip, deflate", false},    {"br;q=0", false}, {"br;q=0.0", false}, {"gzip, brotli", false},
      {"identity", false},         {"", false},
  };
  for (const auto& [accepted, compressed] : cases) {
    const auto response = call({"GET", "/", {{"Accept-Encoding", accepted}}});
    const bool encoded =
        std::find(response.headers.begin(), response.headers.end(),
                  std::pair<std::string, std::string>{"Content-Encoding", "br"}) != response.headers.end();
    EXPECT_EQ(encoded, compressed) << accepted;
  }
}

TEST(SeatService, SignsEachSeatsGrants) {
  const char* names[] = {"Sam", "Riley", "Alex", "Jordan", "Quinn", "Taylor", "Morgan", "Casey"};
  LabSettings settings;
  settings.key = "labkey";
  settings.secret = "a lab secret of any length";
  for (int seat = 0; seat < 8; ++seat) {
    const auto response = call({"POST", "/seat/" + std::to_string(seat), kConsole}, settings);
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "application/json");
    const auto passes = nlohmann::json::parse(response.body);
    ASSERT_EQ(passes.size(), 3u);
    const bool leader = seat < 2;
    // Seats 0, 2, 3 and 4 form squad a, and seats 1, 5, 6 and 7 squad b, so each squad has one of
    // the two leaders.
    const std::string squad = (seat == 0 || (seat >= 2 && seat <= 4)) ? "a" : "b";
    // Room name and right to publish, by slot. Every seat gets a pass for "all", but only leaders
    // may publish there.
    const std::pair<std::string, bool> expected[] = {{squad, true}, {"radio", true}, {"all", leader}};
    for (int slot = 0; slot < 3; ++slot) {
      // A seat without the radio gets null in that slot rather than a shorter array, so a slot's
      // position still tells its room. This check must come before get<std::string>, which throws
      // on null.
      if (slot == 1 && !leader) {
        EXPECT_TRUE(passes[1].is_null()) << seat;
        continue;
      }
      const auto claims = verified_claims(passes[slot].get<std::string>(), settings.secret);
      EXPECT_EQ(claims["sub"], names[seat]);
      EXPECT_EQ(claims["iss"], "labkey");
      EXPECT_EQ(claims["nbf"], kNow - 10);
      EXPECT_EQ(claims["exp"], kNow + 7200);
      EXPECT_EQ(claims["video"]["room"], expected[slot].first);
      EXPECT_EQ(claims["video"]["canPublish"], expected[slot].second) << seat << " slot " << slot;
      EXPECT_EQ(claims["video"]["roomJoin"], true);
    }
  }
}

TEST(SeatService, RefusesWhatIsNotTheLocalConsole) {
  struct Case {
    Call call;
    int status;
  };
  // The first three rows name a valid seat and fail on the headers alone. The 404 rows show that a
  // seat is exactly one digit from 0 to 7, so "01" is not read as seat 1. The last row has no
  // headers and still gets 405, so the method is refused without them.
  const Case cases[] = {
      {{"POST", "/seat/0", {{"Host", "127.0.0.1:17883"}}}, 403},
      {{"POST", "/seat/0", {{"X-Talvane", "other"}, {"Host", "127.0.0.1:17883"}}}, 403},
      {{"POST", "/seat/0", {{"X-Talvane", "talvane"}, {"Host", "rebound.example:17883"}}}, 403},
      {{"POST", "/seat/8", kConsole}, 404},
      {{"POST", "/seat/-1", kConsole}, 404},
      {{"POST", "/seat/01", kConsole}, 404},
      {{"POST", "/seat/", kConsole}, 404},
      {{"POST", "/seats", kConsole}, 404},
      {{"OPTIONS", "/seat/0", kConsole}, 405},
      {{"PUT", "/seat/0", kConsole}, 405},
      {{"DELETE", "/", {}}, 405},
  };
  for (const auto& c : cases) {
    const auto response = call(c.call);
    EXPECT_EQ(response.status, c.status) << c.call.method << " " << c.call.path;
    // A signed pass is a JSON Web Token, whose header starts with {" and so encodes to text
    // starting with eyJ.
    EXPECT_EQ(response.body.find("eyJ"), std::string::npos) << "no pass in a refusal";
    for (const auto& header : response.headers) EXPECT_FALSE(header.first.starts_with("Access-Control"));
  }
}

TEST(RequestReader, ReadsOneHeadAndLeavesWhatFollows) {
  const std::string first =
      "POST /seat/%33?x=1 HTTP/1.1\r\nHost: 127.0.0.1:17883\r\nx-talvane: talvane\r\nAccept: a\r\n"
      "ACCEPT: b\r\nContent-Length: 2\r\n\r\n";
  const std::string next = "{}GET / HTTP/1.1\r\n";
  const auto reading = read_head(first + next);
  const auto* head = std::get_if<RequestHead>(&reading);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->method, "POST");
  // %33 is decoded to 3 and the query is cut off.
  EXPECT_EQ(head->path, "/seat/3");
  // The size covers the head up to and including its blank line. The two body bytes "{}" and the
  // next request start at that offset and are left to the caller.
  EXPECT_EQ(head->size, first.size());
  EXPECT_EQ(head->content_length, 2u);
  EXPECT_TRUE(head->keep_alive);
  EXPECT_EQ(head->field("X-Talvane"), "talvane");
  // Repeated fields are joined with a comma in the order they came, whatever the case of their
  // names.
  EXPECT_EQ(head->field("accept"), "a, b");
  EXPECT_EQ(head->field("Origin"), std::nullopt);

  // Tries each proper prefix, from nothing to one byte short. A head cut anywhere must ask for
  // more input, not be refused or accepted early.
  for (std::size_t cut = 0; cut < first.size(); ++cut) {
    EXPECT_TRUE(std::holds_alternative<Incomplete>(read_head(first.substr(0, cut)))) << cut;
  }
}

TEST(RequestReader, RefusesWhatAStrictServerRefuses) {
  const std::string host = "Host: 127.0.0.1:17883\r\n";
  // The 23-digit length does not fit in 64 bits, yet counts as too large (413) rather than
  // malformed (400). The padded request has no end, but gets 431 instead of Incomplete, so a
  // reader does not go on buffering an endless head.
  const std::pair<std::string, int> cases[] = {
      {"GET / HTTP/2.0\r\n" + host + "\r\n", 505},
      {"GET / FTP/1.1\r\n" + host + "\r\n", 400},
      {"GET  / HTTP/1.1\r\n" + host + "\r\n", 400},
      {"GET http://127.0.0.1/ HTTP/1.1\r\n" + host + "\r\n", 400},
      {"GET /%zz HTTP/1.1\r\n" + host + "\r\n", 400},
      {"GET /%4 HTTP/1.1\r\n" + host + "\r\n", 400},
      {"G(T / HTTP/1.1\r\n" + host + "\r\n", 400},
      {"POST /seat/0 HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", 411},
      {"POST /seat/0 HTTP/1.1\r\n" + host + "Content-Length: 1025\r\n\r\n", 413},
      {"POST /seat/0 HTTP/1.1\r\n" + host + "Content-Length: 99999999999999999999999\r\n\r\n", 413},
      {"POST /seat/0 HTTP/1.1\r\n" + host + "Content-Length: 1 2\r\n\r\n", 400},
      {"POST /seat/0 HTTP/1.1\r\n" + host + "X-Talvane: talvane\x7f\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\n" + host + "X-Pad: " + std::string(kMaxHeadBytes, 'a'), 431},
      {"GET / HTTP/1.1\r\n" + host + "\n", 400},
  };
  for (const auto& [request, status] : cases) {
    const auto reading = read_head(request);
    const auto* refusal = std::get_if<Refusal>(&reading);
    ASSERT_NE(refusal, nullptr) << request;
    EXPECT_EQ(refusal->status, status) << request;
  }
}

TEST(RequestReader, TakesABodyUpToTheLimitAndNotOneByteMore) {
  // Sends no body at all: read_head decides from the declared length alone and does not wait for
  // the bytes.
  const auto with_length = [](std::size_t length) {
    return read_head("POST /seat/0 HTTP/1.1\r\nHost: 127.0.0.1:17883\r\nContent-Length: " + std::to_string(length) +
                     "\r\n\r\n");
  };
  const auto at_limit = with_length(kMaxBodyBytes);
  ASSERT_TRUE(std::holds_alternative<RequestHead>(at_limit));
  EXPECT_EQ(std::get<RequestHead>(at_limit).content_length, kMaxBodyBytes);
  const auto past = with_length(kMaxBodyBytes + 1);
  ASSERT_TRUE(std::holds_alternative<Refusal>(past));
  EXPECT_EQ(std::get<Refusal>(past).status, 413);
}

TEST(RequestReader, KeepsTheConnectionOnlyWhereHttpSaysSo) {
  // HTTP/1.1 keeps the connection unless told otherwise, and HTTP/1.0 closes it. In a Connection
  // list, close wins over keep-alive, in any case of letters.
  const std::pair<std::string, bool> cases[] = {
      {"GET / HTTP/1.1\r\nHost: h\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nHost: h\r\nConnection: keep-alive, Close\r\n\r\n", false},
      {"GET / HTTP/1.0\r\n\r\n", false},
  };
  for (const auto& [request, keep_alive] : cases) {
    const auto reading = read_head(request);
    ASSERT_TRUE(std::holds_alternative<RequestHead>(reading)) << request;
    EXPECT_EQ(std::get<RequestHead>(reading).keep_alive, keep_alive) << request;
  }
}

TEST(RequestReader, LogsAPathAsPrintableText) {
  EXPECT_EQ(loggable("/seat/0"), "/seat/0");
  // The length is given because the text holds a NUL, where a plain C string would end. Escaping
  // the newline keeps a path from starting a log line of its own, and writing % as %25 keeps a
  // literal percent sign distinct from an escape.
  EXPECT_EQ(loggable(std::string_view("/a\nPOST /b 200\x1b[31m\0%\xc3\xa9", 23)),
            "/a%0APOST%20/b%20200%1B[31m%00%25%C3%A9");
}

}  // namespace
}  // namespace talvane::lab
