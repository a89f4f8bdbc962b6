/*
 * Drives the host's command dispatcher with fake shortcuts and events and checks the exact answer
 * or rejection text. A table covers argument checking, and the later tests look at what a call
 * leaves behind in the registered shortcuts, the mouse switch, the events sent and the signed
 * passes. The last part covers dispatch_later, where registration blocks on another thread until
 * the test confirms it, so the mutexes and flags there fix the order in which the two threads go
 * on.
 */
#include "host/dispatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "fakes.h"
#include "pass_reading.h"

namespace talvane {
namespace {

using fakes::FakeShortcuts;
using nlohmann::json;

class FakeEvents : public platform::EventSink {
 public:
  // Accepts and drops events, for tests that only look at answers and registrations. Where the
  // events matter, a RecordingSink is used instead.
  bool emit(std::string_view, const json&) override { return true; }
};

// Each TEST_F gets a fresh fixture, so registrations and the mouse switch don't carry over from
// test to test, though they do between calls within one test.
struct DispatchFixture : ::testing::Test {
  FakeShortcuts shortcuts;
  Mouse mouse;
  // Built from the two members above, which must stay declared first because members are
  // initialised in the order of declaration.
  HostServices services{shortcuts, std::make_shared<FakeEvents>(), &mouse};
};

// One call and its expected outcome. An empty error means the call must succeed with value;
// otherwise value is ignored and error must match the whole rejection text.
struct Case {
  std::string name;
  json args;
  json value;         // the result, when error is empty
  std::string error;  // the rejection text
};

// The part of a rejection that names the argument and the command; each row adds the reason. These
// strings are initialised at run time in the order written, so they must stay above kCases, which
// joins them.
const std::string kDiagnostic = "invalid args `message` for command `diagnostic`: ";
const std::string kKeys = "invalid args `keys` for command `bindings`: ";
const std::string kMouse = "invalid args `mouse` for command `bindings`: ";
const std::string kPass = "invalid args `pass` for command `bindings`: ";
const std::string kToggles = "invalid args `toggles` for command `bindings`: ";
const std::string kSquad = "invalid args `squad` for command `bindings`: ";
const std::string kSquadPass = "invalid args `squad_pass` for command `bindings`: ";
const std::string kKey = "invalid args `key` for command `invites`: ";
const std::string kSecret = "invalid args `secret` for command `invites`: ";

// The JSON library reads a braced list as an object when each element is a pair starting with a
// string, and as an array otherwise. So {{"a", "hunter2"}} is a map, while {"F8"} is a sequence of
// one. Rows with two bad arguments fix the order of checking: the expected text names the first
// one. The invites rows about hours use a secret of 32 characters, the shortest accepted, so that
// the check of the hours is reached. The hours value 18446744073709551615 is the largest unsigned
// 64-bit number; it must be refused as out of range, not wrapped to -1 or reported as a wrong
// type.
const Case kCases[] = {
    // local_lab ignores whatever it is given.
    {"local_lab", json::object(), false, ""},
    {"local_lab", {{"message", 5}, {"keys", nullptr}}, false, ""},
    {"local_lab", nullptr, false, ""},
    // diagnostic takes message and drops it.
    {"diagnostic", {{"message", "start"}}, false, ""},
    {"diagnostic", {{"message", ""}}, false, ""},
    {"diagnostic", {{"message", "x"}, {"extra", 1}}, false, ""},
    {"diagnostic", json::object(), nullptr, kDiagnostic + "command diagnostic missing required key message"},
    {"diagnostic", {{"Message", "x"}}, nullptr, kDiagnostic + "command diagnostic missing required key message"},
    {"diagnostic", json::array({"start"}), nullptr, kDiagnostic + "command diagnostic missing required key message"},
    {"diagnostic", {{"message", 5}}, nullptr, kDiagnostic + "invalid type: integer `5`, expected a string"},
    {"diagnostic", {{"message", -2}}, nullptr, kDiagnostic + "invalid type: integer `-2`, expected a string"},
    {"diagnostic", {{"message", 1.5}}, nullptr, kDiagnostic + "invalid type: floating point `1.5`, expected a string"},
    {"diagnostic", {{"message", nullptr}}, nullptr, kDiagnostic + "invalid type: null, expected a string"},
    {"diagnostic", {{"message", true}}, nullptr, kDiagnostic + "invalid type: boolean `true`, expected a string"},
    {"diagnostic", {{"message", json::array()}}, nullptr, kDiagnostic + "invalid type: sequence, expected a string"},
    {"diagnostic", {{"message", json::object()}}, nullptr, kDiagnostic + "invalid type: map, expected a string"},
    // Names match byte for byte.
    {"Local_lab", json::object(), nullptr, "Command Local_lab not found"},
    {"local-lab", json::object(), nullptr, "Command local-lab not found"},
    {"invite", json::object(), nullptr, "Command invite not found"},
    {"diagnostic ", json::object(), nullptr, "Command diagnostic  not found"},
    {"", json::object(), nullptr, "Command  not found"},
    // bindings: keys before mouse.
    {"bindings", json::object(), nullptr, kKeys + "command bindings missing required key keys"},
    {"bindings", {{"mouse", 1}}, nullptr, kKeys + "command bindings missing required key keys"},
    {"bindings",
     {{"keys", "F6"}, {"mouse", true}},
     nullptr,
     kKeys + "invalid type: string \"F6\", expected a sequence of strings"},
    {"bindings",
     {{"keys", {"F6", 7}}, {"mouse", true}},
     nullptr,
     kKeys + "invalid type: integer `7`, expected a string"},
    {"bindings", {{"keys", nullptr}}, nullptr, kKeys + "invalid type: null, expected a sequence of strings"},
    {"bindings", {{"keys", json::array()}}, nullptr, kMouse + "command bindings missing required key mouse"},
    {"bindings",
     {{"keys", json::array()}, {"mouse", nullptr}},
     nullptr,
     kMouse + "invalid type: null, expected a boolean"},
    {"bindings",
     {{"keys", json::array()}, {"mouse", "true"}},
     nullptr,
     kMouse + "invalid type: string \"true\", expected a boolean"},
    {"bindings", {{"keys", json::array()}, {"mouse", false}, {"other", 1}}, nullptr, ""},
    // pass may be left out; when given, it is a list of booleans.
    {"bindings", {{"keys", json::array()}, {"mouse", false}, {"pass", {true, false}}}, nullptr, ""},
    {"bindings",
     {{"keys", json::array()}, {"mouse", false}, {"pass", true}},
     nullptr,
     kPass + "invalid type: boolean `true`, expected a sequence of booleans"},
    {"bindings",
     {{"keys", json::array()}, {"mouse", false}, {"pass", {true, 1}}},
     nullptr,
     kPass + "invalid type: integer `1`, expected a boolean"},
    // toggles may be left out; when given, each entry is a text or null.
    {"bindings", {{"keys", json::array()}, {"mouse", false}, {"toggles", {nullptr, "F8"}}}, nullptr, ""},
    {"bindings",
     {{"keys", json::array()}, {"mouse", false}, {"toggles", "F8"}},
     nullptr,
     kToggles + "invalid type: string \"F8\", expected a sequence of strings or nulls"},
    {"bindings",
     {{"keys", json::array()}, {"mouse", false}, {"toggles", {"F8", false}}},
     nullptr,
     kToggles + "invalid type: boolean `false`, expected a string or null"},
    // squad may be left out; when given, it is a text, and squad_pass, which may be left out, a boolean.
    {"bindings", {{"keys", json::array()}, {"mouse", false}, {"squad", "F8"}, {"squad_pass", true}}, nullptr, ""},
    {"bindings",
     {{"keys", json::array()}, {"mouse", false}, {"squad", nullptr}},
     nullptr,
     kSquad + "invalid type: null, expected a string"},
    {"bindings",
     {{"keys", json::array()}, {"mouse", false}, {"squad", {"F8"}}},
     nullptr,
     kSquad + "invalid type: sequence, expected a string"},
    {"bindings",
     {{"keys", json::array()}, {"mouse", false}, {"squad", "F8"}, {"squad_pass", "yes"}},
     nullptr,
     kSquadPass + "invalid type: string \"yes\", expected a boolean"},
    // invites: key before secret.
    {"invites", json::object(), nullptr, kKey + "command invites missing required key key"},
    {"invites", {{"secret", "s"}}, nullptr, kKey + "command invites missing required key key"},
    {"invites", {{"key", 1}, {"secret", 2}}, nullptr, kKey + "invalid type: integer `1`, expected a string"},
    {"invites", {{"key", "devkey"}}, nullptr, kSecret + "command invites missing required key secret"},
    // A wrong secret is named by its type alone, never by its value.
    {"invites", {{"key", "devkey"}, {"secret", false}}, nullptr, kSecret + "invalid type: boolean, expected a string"},
    {"invites",
     {{"key", "devkey"}, {"secret", 123456789}},
     nullptr,
     kSecret + "invalid type: integer, expected a string"},
    {"invites",
     {{"key", "devkey"}, {"secret", -12.5}},
     nullptr,
     kSecret + "invalid type: floating point, expected a string"},
    {"invites", {{"key", "devkey"}, {"secret", nullptr}}, nullptr, kSecret + "invalid type: null, expected a string"},
    {"invites",
     {{"key", "devkey"}, {"secret", {"hunter2hunter2hunter2hunter2hunter2"}}},
     nullptr,
     kSecret + "invalid type: sequence, expected a string"},
    {"invites",
     {{"key", "devkey"}, {"secret", {{"a", "hunter2"}}}},
     nullptr,
     kSecret + "invalid type: map, expected a string"},
    {"invites",
     {{"key", "devkey"}, {"secret", "short"}},
     nullptr,
     "The API secret is too short: it must be at least 32 characters long."},
    // The session length is optional, in whole hours from 1 to 24.
    {"invites",
     {{"key", "devkey"}, {"secret", std::string(32, 's')}, {"hours", "2"}},
     nullptr,
     "invalid args `hours` for command `invites`: invalid type: string \"2\", expected an integer"},
    {"invites",
     {{"key", "devkey"}, {"secret", std::string(32, 's')}, {"hours", 2.5}},
     nullptr,
     "invalid args `hours` for command `invites`: invalid type: floating point `2.5`, expected an integer"},
    {"invites",
     {{"key", "devkey"}, {"secret", std::string(32, 's')}, {"hours", 25}},
     nullptr,
     "Choose a session length of 1 to 24 hours."},
    {"invites",
     {{"key", "devkey"}, {"secret", std::string(32, 's')}, {"hours", -1}},
     nullptr,
     "Choose a session length of 1 to 24 hours."},
    {"invites",
     {{"key", "devkey"}, {"secret", std::string(32, 's')}, {"hours", 18446744073709551615ULL}},
     nullptr,
     "Choose a session length of 1 to 24 hours."},
};

// All rows share one set of services, so a bindings row runs on top of whatever the rows before it
// registered. A row must therefore not depend on starting from nothing.
TEST_F(DispatchFixture, AnswersEachCallAsTheTableSays) {
  for (const auto& c : kCases) {
    const auto answer = dispatch(c.name, c.args, services);
    // Names the failing row by its command and arguments, since many rows share a command.
    const std::string label = c.name + " " + c.args.dump();
    if (c.error.empty()) {
      // A fatal check, because value() may not be read from a failed answer; it also ends the loop
      // at the first row that fails this way.
      ASSERT_TRUE(answer.has_value()) << label << ": " << answer.error();
      EXPECT_EQ(answer.value(), c.value) << label;
    } else {
      ASSERT_FALSE(answer.has_value()) << label << " answered " << answer.value();
      EXPECT_EQ(answer.error(), c.error) << label;
    }
  }
}

// A value of 100 MiB in each place a text may go: refused, quoting no more than its start.
TEST_F(DispatchFixture, AHugeValueIsRefusedQuotingOnlyItsStart) {
  // 100 << 20 is 104857600 bytes, the number that the expected length text repeats.
  const std::string huge(100 << 20, 'x');
  // The quote keeps 32 bytes of the value and then adds an ellipsis character.
  const std::string start = std::string(32, 'x') + "\u2026";
  const std::string length = "of 104857600 bytes, expected a string of at most 65536 bytes";
  const struct {
    std::string name;
    // A function rather than a ready value, so that a 100 MiB argument exists only while its own
    // case runs instead of all of them being held at once.
    std::function<json()> args;
    std::string error;
  } cases[] = {
      {"diagnostic",
       [&] {
         return json{{"message", huge}};
       },
       kDiagnostic + "invalid length: string \"" + start + "\" " + length},
      {"invites",
       [&] {
         // Both arguments are too long, and the rejection names key because it is checked before
         // secret.
         return json{{"key", huge}, {"secret", huge}};
       },
       kKey + "invalid length: string \"" + start + "\" " + length},
      {"invites",
       [&] {
         // For the secret the text gives the length alone, without the quoted start that the other
         // arguments get.
         return json{{"key", "devkey"}, {"secret", huge}};
       },
       kSecret + "invalid length: string " + length},
      {"bindings",
       [&] {
         // The first key is valid and the second is not. The whole call must be refused, so F6 may
         // not end up registered either; the check after the loop covers that.
         return json{{"keys", {"F6", huge}}, {"mouse", true}};
       },
       kKeys + "invalid length: string \"" + start + "\" " + length},
      {"bindings",
       [&] {
         // The null is a valid entry, so the rejection must come from the second one.
         return json{{"keys", json::array()}, {"mouse", false}, {"toggles", {nullptr, huge}}};
       },
       kToggles + "invalid length: string \"" + start + "\" " + length},
      {"bindings",
       [&] {
         return json{{"keys", json::array()}, {"mouse", false}, {"squad", huge}};
       },
       kSquad + "invalid length: string \"" + start + "\" " + length},
      {"bindings",
       [&] {
         // A text where a list belongs is a wrong type whatever its length, so the rejection gives
         // the type and not the length.
         return json{{"keys", huge}, {"mouse", true}};
       },
       kKeys + "invalid type: string \"" + start + "\", expected a sequence of strings"},
      {"bindings",
       [&] {
         return json{{"keys", json::array()}, {"mouse", huge}};
       },
       kMouse + "invalid type: string \"" + start + "\", expected a boolean"},
      {huge, [] { return json::object(); }, "Command " + start + " not found"},
      // The quoted start ends between two characters, not inside one.
      {"bindings",
       [] {
         // The single-byte "a" shifts the two-byte letters so that byte 32 falls in the middle of
         // one. The quote must then stop at 1 + 15 * 2 = 31 bytes; cutting at 32 would leave half
         // a character and invalid UTF-8.
         std::string accents = "a";
         for (int i = 0; i < 40000; ++i) accents += "\u00e9";
         return json{{"keys", accents}, {"mouse", true}};
       },
       kKeys + "invalid type: string \"a" +
           [] {
             // Builds the fifteen whole letters that fit after the "a".
             std::string fifteen;
             for (int i = 0; i < 15; ++i) fifteen += "\u00e9";
             return fifteen;
           }() +
           "\u2026\", expected a sequence of strings"},
  };
  for (const auto& c : cases) {
    const auto answer = dispatch(c.name, c.args(), services);
    // Prints only the expected text, as printing the arguments would put 100 MiB into the log.
    ASSERT_FALSE(answer.has_value()) << c.error;
    EXPECT_EQ(answer.error(), c.error);
  }
  // Several cases carry bindings calls, and a refused one must not have registered anything.
  EXPECT_TRUE(shortcuts.registered().empty());
}

TEST_F(DispatchFixture, BindingsRegistersBothShortcutsAndSwitchesTheMouse) {
  auto answer = dispatch("bindings", {{"keys", {"Ctrl+Shift+R", "F6"}}, {"mouse", true}}, services);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // Success carries no data: bindings answers JSON null, which is different from having no answer.
  EXPECT_EQ(answer.value(), nullptr);
  EXPECT_EQ(shortcuts.registered().size(), 2u);
  // With a pair of keys given, the mouse argument takes effect.
  EXPECT_TRUE(mouse.enabled->load());

  // An empty list of keys takes back the earlier registrations, so each bindings call replaces the
  // set rather than adding to it. The side buttons go off as well, even though mouse is true,
  // because there is no pair for them to stand in for.
  answer = dispatch("bindings", {{"keys", json::array()}, {"mouse", true}}, services);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_TRUE(shortcuts.registered().empty());
  EXPECT_FALSE(mouse.enabled->load());
}

TEST_F(DispatchFixture, BindingsTakesTheMuteAndDeafenShortcutsWithThePair) {
  // The null holds the place of a toggle that has no shortcut. It registers nothing, and the entry
  // after it keeps its own position.
  auto answer =
      dispatch("bindings", {{"keys", {"F6", "F7"}}, {"mouse", false}, {"toggles", {nullptr, "F8"}}}, services);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // The fake's registrations compare as a set, so this checks which shortcuts are there and not
  // their order.
  EXPECT_EQ(shortcuts.registered(), (std::set<std::string>{"F6", "F7", "F8"}));
}

TEST(DispatchSquad, BindingsTakesTheSquadKeyAsShortcutThreeAndRefusesItOnAnotherShortcut) {
  FakeShortcuts shortcuts;
  Mouse mouse;
  // Records the events, since this test must see which number a key press is reported under.
  auto sink = std::make_shared<fakes::RecordingSink>();
  HostServices services{shortcuts, sink, &mouse};
  // A member's seat: the squad key alone, and the side buttons stay off.
  auto answer = dispatch("bindings", {{"keys", json::array()}, {"mouse", true}, {"squad", "F8"}}, services);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(shortcuts.registered(), (std::set<std::string>{"F8"}));
  EXPECT_FALSE(mouse.enabled->load());
  // Acts as the system would when the key goes down and up; each report must become one talk-key
  // event.
  shortcuts.report("F8", platform::ShortcutState::Pressed);
  shortcuts.report("F8", platform::ShortcutState::Released);
  // The payload is the shortcut's number and whether it is down. The squad key is number 3
  // although it is the only one registered, so the number follows the key's role and not its place
  // among the registered shortcuts.
  EXPECT_EQ(sink->taken(), (std::vector<std::pair<std::string, json>>{{"talk-key", json::array({3, true})},
                                                                      {"talk-key", json::array({3, false})}}));
  // A leader's: the squad key may not be one of the talk keys or toggles.
  const json clashing[] = {
      {{"keys", {"F6", "F7"}}, {"mouse", true}, {"squad", "F7"}},
      {{"keys", {"F6", "F7"}}, {"mouse", true}, {"toggles", {"F9", nullptr}}, {"squad", "F9"}},
  };
  // The first case clashes with a talk key and the second with a toggle.
  for (const json& args : clashing) {
    answer = dispatch("bindings", args, services);
    ASSERT_FALSE(answer.has_value()) << args.dump();
    EXPECT_EQ(answer.error(), "Choose a different shortcut for each action.");
    // F8 was registered by the call before the loop, so a clash also drops what was there. That
    // differs from an argument of the wrong type, which leaves the registrations alone.
    EXPECT_TRUE(shortcuts.registered().empty());
  }
}

// Arguments are read and checked in full before anything is changed. If keys were applied before
// mouse was checked, a refused call could leave the shortcuts and the side buttons half switched.
TEST_F(DispatchFixture, ABadArgumentLeavesTheRegistrationsAlone) {
  ASSERT_TRUE(dispatch("bindings", {{"keys", {"F6", "F7"}}, {"mouse", true}}, services).has_value());
  // Only mouse is wrong here; the keys are valid and the same as in the first call.
  EXPECT_FALSE(dispatch("bindings", {{"keys", {"F6", "F7"}}, {"mouse", "yes"}}, services).has_value());
  EXPECT_EQ(shortcuts.registered().size(), 2u);
  EXPECT_TRUE(mouse.enabled->load());
}

// The passes that come back through the command verify with the secret that went in, and with
// no other: a secret lost or wiped on the way would sign them with other bytes.
TEST_F(DispatchFixture, InvitesAnswersEightSeatEntriesSignedWithTheSecretGiven) {
  // 40 bytes, above the minimum of 32. It has no white space at its ends, so trimming leaves it as
  // it is and the passes can be checked against this same string.
  const std::string secret = "a project secret of forty bytes, exactly";
  // The unknown argument extra must be ignored, and hours is left out, so the default session
  // length applies.
  const auto answer = dispatch("invites", {{"key", "APIdevkey01"}, {"secret", secret}, {"extra", true}}, services);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  ASSERT_TRUE(answer.value().is_array());
  ASSERT_EQ(answer.value().size(), 8u);
  int passes = 0;
  for (const auto& entry : answer.value()) {
    ASSERT_TRUE(entry.is_string());
    std::stringstream fields(entry.get<std::string>());
    // An entry is a list of passes joined by '~', where an empty field stands for a pass that the
    // seat doesn't get.
    for (std::string pass; std::getline(fields, pass, '~');) {
      if (pass.empty()) continue;
      ++passes;
      EXPECT_TRUE(passes::signature_matches(pass, secret)) << pass;
      // Zero bytes of the same length are what a secret would look like if it were wiped before
      // signing, so a pass that verifies with them was signed too late.
      EXPECT_FALSE(passes::signature_matches(pass, std::string(secret.size(), '\0'))) << pass;
    }
  }
  // Eight seats have three fields each, and six of the seats have an empty one: 24 - 6 = 18.
  // Counting them also shows that the checks in the loop really ran.
  EXPECT_EQ(passes, 8 * 3 - 6);
}

// A desktop that asks the user: its registration waits until the test lets it go on.
class AskingShortcuts : public FakeShortcuts {
 public:
  // This answer is what makes dispatch_later take a bindings call.
  bool asks_the_user() const override { return true; }
  // Runs on a thread other than the test's. It reports that it was reached and then blocks until
  // the test sets confirmed; the wait has no time limit, so a test that gets here must confirm.
  std::optional<platform::RegisterFailure> register_shortcuts(
      std::vector<platform::ShortcutRequest> requests) override {
    std::unique_lock lock(mutex);
    asked = true;
    changed.notify_all();
    // Waiting gives up the mutex, which lets the test take it to read asked and set confirmed. The
    // condition is tested before sleeping, so a confirmation that comes early is not lost.
    changed.wait(lock, [&] { return confirmed; });
    return FakeShortcuts::register_shortcuts(std::move(requests));
  }
  std::mutex mutex;
  std::condition_variable changed;
  // Both flags are guarded by mutex. They are needed beside the condition variable because a
  // notification leaves no trace for a thread that starts waiting after it.
  bool asked = false, confirmed = false;
};

// A return of false means that the call was not taken and its reply stays unused; true means that
// the reply gives the answer, at once or later.
TEST(DispatchLater, TakesBindingsOnlyWhereTheServiceAsksTheUserAndAnswersWhenItIsDone) {
  FakeShortcuts plain;
  Mouse mouse;
  HostServices plain_services{plain, std::make_shared<FakeEvents>(), &mouse};
  // The plain service doesn't ask the user, so the call is left to the ordinary dispatch; the
  // reply fails the test if it is called.
  EXPECT_FALSE(dispatch_later("bindings", {{"keys", {"F6", "F7"}}, {"mouse", false}}, plain_services,
                              [](const Result<json>&) { FAIL() << "answered later"; }));

  AskingShortcuts asking;
  HostServices services{asking, std::make_shared<FakeEvents>(), &mouse};
  // Even where the service asks the user, a command other than bindings is not taken.
  EXPECT_FALSE(dispatch_later("diagnostic", {{"message", "x"}}, services, [](const Result<json>&) {}));
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> answers;
  // May run on the registering thread, so it adds to the list under the mutex. It keeps either the
  // JSON text or the error text, so that both kinds of answer compare as strings.
  auto reply = [&](const Result<json>& answer) {
    std::lock_guard lock(mutex);
    answers.push_back(answer ? answer.value().dump() : answer.error());
    changed.notify_all();
  };
  // A bad argument is answered at once, and nothing waits.
  ASSERT_TRUE(dispatch_later("bindings", {{"keys", {"F6", "F7"}}, {"mouse", "yes"}}, services, reply));
  // Read without the lock, because the reply has already run by the time dispatch_later returns.
  EXPECT_EQ(answers, std::vector<std::string>{kMouse + "invalid type: string \"yes\", expected a boolean"});
  ASSERT_TRUE(dispatch_later("bindings", {{"keys", {"F6", "F7"}}, {"mouse", true}}, services, reply));
  {
    // This is the mutex of the fake and not that of the answers. It is held from reading asked to
    // setting confirmed, so the registration can't go on in between.
    std::unique_lock lock(asking.mutex);
    // The 20 seconds only limit a failing run; a passing one goes on as soon as asked is set.
    ASSERT_TRUE(asking.changed.wait_for(lock, std::chrono::seconds(20), [&] { return asking.asked; }));
    // The dialog is open and the caller's thread is free: no answer yet.
    EXPECT_EQ(answers.size(), 1u);
    // Set under the lock. The block has to end here, because the registration can only wake up
    // once the mutex is released; holding it longer would make the wait below time out.
    asking.confirmed = true;
    asking.changed.notify_all();
  }
  std::unique_lock lock(mutex);
  // The condition on the count covers both cases, an answer that came before this wait and one
  // that comes during it. The reply uses locals of this test, so the test must not end before it
  // has run.
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return answers.size() == 2; }));
  // The later answer is the same JSON null that a direct bindings call gives.
  EXPECT_EQ(answers[1], "null");
  EXPECT_EQ(asking.registered(), (std::set<std::string>{"F6", "F7"}));
  EXPECT_TRUE(mouse.enabled->load());
}

TEST(Dispatch, BindingsBeforeTheSetupStepIsRefused) {
  FakeShortcuts shortcuts;
  // The null stands for a mouse state that has not been set up yet.
  HostServices services{shortcuts, std::make_shared<FakeEvents>(), nullptr};
  // The arguments are valid and ask for nothing, so the refusal can only come from the missing
  // mouse state.
  const auto answer = dispatch("bindings", {{"keys", json::array()}, {"mouse", false}}, services);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "state not managed for field `mouse_state` on command `bindings`");
}

}  // namespace
}  // namespace talvane
