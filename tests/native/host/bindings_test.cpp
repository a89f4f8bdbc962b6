/*
 * Drives bindings() against a fake shortcut service and a recording sink, then checks the emitted
 * events, the registered chords, the side-button flag and the returned text. A call drops the
 * earlier set, even when it goes on to reject the new list, unless the unregistration itself
 * fails. It returns no value on success and a rejection text otherwise. Chords reported through
 * the fake run the registered handlers, which emit talk-key with a number and a held flag, or
 * toggle-key with a number alone. TalkHolds carries held keys from one call to the next, so tests
 * that rebind pass the same objects again.
 */
#include "host/bindings.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fakes.h"

namespace talvane {
namespace {

using fakes::FakeShortcuts;
using fakes::RecordingSink;
using nlohmann::json;
using platform::Shortcut;
using platform::ShortcutHandler;
using platform::ShortcutState;

// GoogleTest builds a new fixture object for each test, so the call log, the holds and the flag
// start fresh. Calls within one test share them, which is what lets a later call replace the
// chords and end the holds of an earlier one.
class BindingsTest : public testing::Test {
 protected:
  // Sets only the keys and the mouse wish; pass-through, toggles and the squad key keep their
  // defaults. Tests that need those call bindings() directly.
  std::optional<std::string> call(const std::vector<std::string>& keys, bool mouse) {
    return bindings(shortcuts, sink, holds, mouse_state, {.keys = keys, .mouse = mouse});
  }
  bool flag() const { return mouse_state.enabled->load(); }

  FakeShortcuts shortcuts;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  TalkHolds holds;
  Mouse mouse_state;
};

TEST_F(BindingsTest, RegistersBothChordsAndReportsPressAndRelease) {
  EXPECT_EQ(call({"Ctrl+Shift+R", "Ctrl+Shift+B"}, true), std::nullopt);
  EXPECT_EQ(shortcuts.registered(), (std::set<std::string>{"Ctrl+Shift+R", "Ctrl+Shift+B"}));
  EXPECT_TRUE(flag());
  // The order matters: the old chords go first, and both texts are parsed before either is
  // registered, so a working pair never has one chord registered while the other is still unread.
  EXPECT_EQ(shortcuts.calls, (std::vector<std::string>{"unregister", "parse Ctrl+Shift+R", "parse Ctrl+Shift+B",
                                                       "register Ctrl+Shift+R", "register Ctrl+Shift+B"}));

  shortcuts.report("Ctrl+Shift+R", ShortcutState::Pressed);
  shortcuts.report("Ctrl+Shift+R", ShortcutState::Released);
  shortcuts.report("Ctrl+Shift+B", ShortcutState::Pressed);
  shortcuts.report("Ctrl+Shift+B", ShortcutState::Released);
  // The number is the chord's place in the key list counted from 1, so Ctrl+Shift+R reports 1 and
  // Ctrl+Shift+B reports 2. The boolean is true for a press and false for a release.
  const std::vector<std::pair<std::string, json>> expected{{"talk-key", json::array({1, true})},
                                                           {"talk-key", json::array({1, false})},
                                                           {"talk-key", json::array({2, true})},
                                                           {"talk-key", json::array({2, false})}};
  EXPECT_EQ(sink->events, expected);
}

// Holds events until they are delivered, as the window shell's sink does.
class QueuedSink : public platform::EventSink {
 public:
  bool emit(std::string_view event, const nlohmann::json& payload) override {
    pending.push_back({std::string(event), payload});
    return true;
  }
  // Appends to what was delivered before and then empties the queue, so a second delivery adds no
  // event twice and the overall order is kept.
  void deliver_pending() override {
    delivered.insert(delivered.end(), pending.begin(), pending.end());
    pending.clear();
  }
  std::vector<std::pair<std::string, json>> pending, delivered;
};

// F6 is still held when the second call arrives. That call has to emit its release and then
// deliver the queue before it returns; otherwise the document could learn of the new pair first
// and take the late release of number 1 for the new F8.
TEST_F(BindingsTest, ReportsOfTheOldPairReachTheDocumentBeforeTheAnswer) {
  auto queued = std::make_shared<QueuedSink>();
  EXPECT_EQ(bindings(shortcuts, queued, holds, mouse_state, {.keys = {"F6", "F7"}}), std::nullopt);
  shortcuts.report("F6", ShortcutState::Pressed);
  EXPECT_TRUE(queued->delivered.empty());
  EXPECT_EQ(bindings(shortcuts, queued, holds, mouse_state, {.keys = {"F8", "F9"}}), std::nullopt);
  EXPECT_EQ(queued->delivered, (std::vector<std::pair<std::string, json>>{{"talk-key", json::array({1, true})},
                                                                          {"talk-key", json::array({1, false})}}));
  EXPECT_TRUE(queued->pending.empty());
}

// Keys held when `bindings` runs again, the call, and the releases the document must get for them.
struct RebindCase {
  // Becomes the suffix of the test's name, so it must be unique within the table and made of
  // letters, digits or underscores, as GoogleTest requires.
  const char* name;
  std::vector<std::string> held;
  std::vector<std::string> keys;
  std::set<std::string> refused;
  std::vector<json> released;
};

// Inherits the fixture's call() and state and adds the table row, so the rebind rows run against
// the same setup as the plain tests.
class BindingsRebindTest : public BindingsTest, public testing::WithParamInterface<RebindCase> {};

TEST_P(BindingsRebindTest, ReleasesEveryHoldOfTheOldPair) {
  const RebindCase& c = GetParam();
  ASSERT_EQ(call({"F9", "F10"}, false), std::nullopt);
  for (const std::string& key : c.held) shortcuts.report(key, ShortcutState::Pressed);
  // Set only after the first pair is bound, so a refusal hits the rebind and not the setup.
  shortcuts.refused = c.refused;
  // Taken after the presses, so only what the rebind itself emits is compared. The result of the
  // call is not checked here, because some rows are meant to be rejected and must still release
  // the old holds.
  const std::size_t before = sink->events.size();
  call(c.keys, false);
  std::vector<json> released;
  for (std::size_t i = before; i < sink->events.size(); ++i) released.push_back(sink->events[i].second);
  EXPECT_EQ(released, c.released);
}

// A hold ends even when the same pair is bound again, when the new pair is refused and when the
// list is invalid. In BothHeldThenEmptyList the keys go down as F10, F9, yet the releases come as
// 1, 2: they follow the shortcut number, not the order of the presses.
INSTANTIATE_TEST_SUITE_P(
    Rows, BindingsRebindTest,
    testing::Values(
        RebindCase{"SamePairAgain", {"F9"}, {"F9", "F10"}, {}, {json::array({1, false})}},
        RebindCase{"AnotherPair", {"F10"}, {"F6", "F7"}, {}, {json::array({2, false})}},
        RebindCase{"BothHeldThenEmptyList", {"F10", "F9"}, {}, {}, {json::array({1, false}), json::array({2, false})}},
        RebindCase{"RefusedPair", {"F9"}, {"F6", "F7"}, {"F7"}, {json::array({1, false})}},
        RebindCase{"InvalidList", {"F9"}, {"F6"}, {}, {json::array({1, false})}},
        RebindCase{"NothingHeld", {}, {"F9", "F10"}, {}, {}}),
    [](const testing::TestParamInfo<RebindCase>& info) { return std::string(info.param.name); });

TEST_F(BindingsTest, HoldsOfTheNewPairReleaseOnceAndLateReportsOfTheOldOneAreDropped) {
  ASSERT_EQ(call({"F9", "F10"}, false), std::nullopt);
  // A handler taken from the holds now belongs to the set bound by the first call. It stands for a
  // report that is still on its way when the second call replaces that set.
  auto old = holds.handler(sink, 1);
  old(Shortcut{}, ShortcutState::Pressed);
  ASSERT_EQ(call({"F9", "F10"}, false), std::nullopt);
  old(Shortcut{}, ShortcutState::Released);
  old(Shortcut{}, ShortcutState::Pressed);
  // The doubled press and the doubled release each count once, as with a key that repeats while
  // held. Of the seven reports in this test three come through and the rebind adds one release,
  // which gives the four events below.
  shortcuts.report("F9", ShortcutState::Pressed);
  shortcuts.report("F9", ShortcutState::Pressed);
  shortcuts.report("F9", ShortcutState::Released);
  shortcuts.report("F9", ShortcutState::Released);
  const std::vector<std::pair<std::string, json>> expected{{"talk-key", json::array({1, true})},
                                                           {"talk-key", json::array({1, false})},
                                                           {"talk-key", json::array({1, true})},
                                                           {"talk-key", json::array({1, false})}};
  EXPECT_EQ(sink->events, expected);
}

// When the old chords cannot be unregistered they stay live, so the call must not end their holds:
// the later real release is then still reported, and exactly once. Ending the hold early would
// tell the document that the key is up while the user is still holding it.
TEST_F(BindingsTest, AFailedUnregistrationKeepsTheHold) {
  ASSERT_EQ(call({"F9", "F10"}, false), std::nullopt);
  shortcuts.report("F9", ShortcutState::Pressed);
  shortcuts.unregister_fails = true;
  EXPECT_EQ(call({}, false), "unregister broke");
  shortcuts.report("F9", ShortcutState::Released);
  EXPECT_EQ(sink->events, (std::vector<std::pair<std::string, json>>{{"talk-key", json::array({1, true})},
                                                                     {"talk-key", json::array({1, false})}}));
}

// A desktop that confirms shortcuts with the user gets the pair as one set, named for what it does.
class SetRecordingShortcuts : public FakeShortcuts {
 public:
  std::optional<platform::RegisterFailure> register_shortcuts(
      std::vector<platform::ShortcutRequest> requests) override {
    std::vector<std::pair<std::string, std::string>> set;
    // The ids and descriptions are copied before the requests are moved on to the base class; read
    // afterwards, they could be empty.
    for (const auto& request : requests) set.emplace_back(request.id, request.description);
    sets.push_back(set);
    return FakeShortcuts::register_shortcuts(std::move(requests));
  }
  std::vector<std::vector<std::pair<std::string, std::string>>> sets;
};

// The expected value has a single outer entry, so two separate registrations of one chord each
// would fail here. The ids and descriptions are compared as exact texts, in the order of the key
// list.
TEST(BindingsSetTest, HandsBothChordsToTheServiceAsOneNamedSet) {
  SetRecordingShortcuts shortcuts;
  TalkHolds holds;
  Mouse mouse_state;
  ASSERT_EQ(bindings(shortcuts, std::make_shared<RecordingSink>(), holds, mouse_state, {.keys = {"F6", "F7"}}),
            std::nullopt);
  const std::vector<std::vector<std::pair<std::string, std::string>>> expected{
      {{"talk-radio", "Talk on Shared Radio"}, {"talk-all", "Talk to All Players"}}};
  EXPECT_EQ(shortcuts.sets, expected);
}

// A desktop whose dialog the user cancels refuses the set as a whole.
class CancellingShortcuts : public FakeShortcuts {
 public:
  std::optional<platform::RegisterFailure> register_shortcuts(std::vector<platform::ShortcutRequest>) override {
    // Index 0 does not single out the first chord here: the rejection expected below names both.
    return platform::RegisterFailure{0, "the dialog was cancelled", true};
  }
};

TEST(BindingsSetTest, ARefusalOfTheWholeSetNamesBothShortcuts) {
  CancellingShortcuts shortcuts;
  TalkHolds holds;
  Mouse mouse_state;
  EXPECT_EQ(bindings(shortcuts, std::make_shared<RecordingSink>(), holds, mouse_state,
                     {.keys = {"Ctrl+Shift+R", "F7"}, .mouse = true}),
            "Cannot register Ctrl+Shift+R and F7: the dialog was cancelled");
  // The side buttons were asked for, but a refused set leaves them off.
  EXPECT_FALSE(mouse_state.enabled->load());
}

// Which chords the service was asked to leave to the focused program.
class PassRecordingShortcuts : public FakeShortcuts {
 public:
  // Records the wish for one chord and then lets the fake register it as usual. The rows below
  // depend on each chord of the set reaching this call, in order.
  std::optional<std::string> register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) override {
    pass.push_back(shortcut.pass_through);
    return FakeShortcuts::register_shortcut(shortcut, std::move(handler));
  }
  std::vector<bool> pass;
};

TEST(BindingsSetTest, LeavesEachShortcutToTheFocusedProgramAsAsked) {
  // Each row pairs the flags asked for with the flags the service gets. A list shorter than the
  // keys is filled up with false, so {true} for two keys gives {true, false} and an empty list
  // gives {false, false}.
  const std::vector<std::pair<std::vector<bool>, std::vector<bool>>> rows{
      {{}, {false, false}}, {{false, true}, {false, true}}, {{true}, {true, false}}, {{true, true}, {true, true}}};
  for (const auto& [asked, registered] : rows) {
    // New for each row, because the recorded flags pile up over the life of the object.
    PassRecordingShortcuts shortcuts;
    TalkHolds holds;
    Mouse mouse_state;
    ASSERT_EQ(bindings(shortcuts, std::make_shared<RecordingSink>(), holds, mouse_state,
                       {.keys = {"F6", "F7"}, .pass = asked}),
              std::nullopt);
    EXPECT_EQ(shortcuts.pass, registered);
  }
}

using Toggles = std::vector<std::optional<std::string>>;

// Toggles come after the talk keys in the set but are numbered on their own: F8 is toggle 1 (mute)
// and Ctrl+Shift+D is toggle 2 (deafen). Their payload is the bare number without a held flag,
// since a release of a toggle emits nothing.
TEST(BindingsTogglesTest, RegistersTheTogglesAfterThePairInOneNamedSetAndReportsPressesOnly) {
  SetRecordingShortcuts shortcuts;
  auto sink = std::make_shared<RecordingSink>();
  TalkHolds holds;
  Mouse mouse_state;
  ASSERT_EQ(bindings(shortcuts, sink, holds, mouse_state,
                     {.keys = {"F6", "F7"}, .mouse = true, .toggles = {"F8", "Ctrl+Shift+D"}}),
            std::nullopt);
  const std::vector<std::vector<std::pair<std::string, std::string>>> expected{{{"talk-radio", "Talk on Shared Radio"},
                                                                                {"talk-all", "Talk to All Players"},
                                                                                {"toggle-mute", "Mute my microphone"},
                                                                                {"toggle-deafen", "Deafen"}}};
  EXPECT_EQ(shortcuts.sets, expected);
  EXPECT_TRUE(mouse_state.enabled->load());
  // Overlapping a talk key: the hold still gets its press and its release.
  shortcuts.report("F6", ShortcutState::Pressed);
  shortcuts.report("F8", ShortcutState::Pressed);
  shortcuts.report("F8", ShortcutState::Released);
  shortcuts.report("F6", ShortcutState::Released);
  shortcuts.report("Ctrl+Shift+D", ShortcutState::Pressed);
  shortcuts.report("Ctrl+Shift+D", ShortcutState::Released);
  const std::vector<std::pair<std::string, json>> events{{"talk-key", json::array({1, true})},
                                                         {"toggle-key", 1},
                                                         {"talk-key", json::array({1, false})},
                                                         {"toggle-key", 2}};
  EXPECT_EQ(sink->events, events);
}

// The toggle number is the place in the list, not a count of the chosen ones: with mute left out,
// F9 still reports 2. The side buttons stay off although asked for, because there are no talk
// keys.
TEST(BindingsTogglesTest, ASeatWithoutTalkKeysBindsItsTogglesAloneWithTheSideButtonsOff) {
  FakeShortcuts shortcuts;
  auto sink = std::make_shared<RecordingSink>();
  TalkHolds holds;
  Mouse mouse_state;
  ASSERT_EQ(bindings(shortcuts, sink, holds, mouse_state, {.mouse = true, .toggles = {std::nullopt, "F9"}}),
            std::nullopt);
  EXPECT_EQ(shortcuts.registered(), (std::set<std::string>{"F9"}));
  EXPECT_FALSE(mouse_state.enabled->load());
  shortcuts.report("F9", ShortcutState::Pressed);
  EXPECT_EQ(sink->events, (std::vector<std::pair<std::string, json>>{{"toggle-key", 2}}));
  // No toggle chosen: the call switches everything off, as an empty list always did.
  ASSERT_EQ(bindings(shortcuts, sink, holds, mouse_state, {.mouse = true, .toggles = {std::nullopt, std::nullopt}}),
            std::nullopt);
  EXPECT_TRUE(shortcuts.registered().empty());
}

// The handler comes from the first set. Binding the same F8 again makes it stale, so its press is
// dropped; otherwise one key press could switch the mute twice, or act for a set that is gone.
TEST(BindingsTogglesTest, ALatePressOfAnEarlierSetChangesNothing) {
  FakeShortcuts shortcuts;
  auto sink = std::make_shared<RecordingSink>();
  TalkHolds holds;
  Mouse mouse_state;
  ASSERT_EQ(bindings(shortcuts, sink, holds, mouse_state, {.toggles = {"F8"}}), std::nullopt);
  auto old = holds.toggle_handler(sink, 1);
  ASSERT_EQ(bindings(shortcuts, sink, holds, mouse_state, {.toggles = {"F8"}}), std::nullopt);
  old(Shortcut{}, ShortcutState::Pressed);
  EXPECT_TRUE(sink->events.empty());
}

struct ToggleRefusal {
  const char* name;
  std::vector<std::string> keys;
  Toggles toggles;
  std::string rejection;
  // Has a default so that the rows without a squad key can leave it out.
  std::optional<std::string> squad = std::nullopt;
};

class BindingsToggleRefusalTest : public BindingsTest, public testing::WithParamInterface<ToggleRefusal> {};

TEST_P(BindingsToggleRefusalTest, RefusesAndBindsNothing) {
  const ToggleRefusal& c = GetParam();
  // Starts from a bound pair with the side buttons on, so the empty set and the cleared flag
  // checked below prove that a rejected list also takes down what worked before.
  ASSERT_EQ(call({"F11", "F12"}, true), std::nullopt);
  EXPECT_EQ(bindings(shortcuts, sink, holds, mouse_state,
                     {.keys = c.keys, .mouse = true, .toggles = c.toggles, .squad = c.squad}),
            c.rejection);
  EXPECT_TRUE(shortcuts.registered().empty());
  EXPECT_FALSE(flag());
}

// Distinctness is checked across all actions: talk keys, toggles and the squad key. The rule for
// the pair stays separate: one talk key alone is rejected with the pair's own text even beside a
// valid toggle or squad key, while no talk keys at all is allowed. Three toggles are too many
// although their chords differ.
INSTANTIATE_TEST_SUITE_P(
    Rows, BindingsToggleRefusalTest,
    testing::Values(
        ToggleRefusal{"MuteOnATalkKey", {"F6", "F7"}, {"F7"}, "Choose a different shortcut for each action."},
        ToggleRefusal{"MuteAndDeafenAlike", {}, {"F8", "F8"}, "Choose a different shortcut for each action."},
        ToggleRefusal{"ThreeToggles", {}, {"F8", "F9", "F10"}, "Choose one mute and one deafen shortcut at most."},
        ToggleRefusal{"TogglesKeepTheTalkPairRule", {"F6"}, {"F8"}, "Choose two different shortcuts."},
        ToggleRefusal{"SquadOnATalkKey", {"F6", "F7"}, {}, "Choose a different shortcut for each action.", "F6"},
        ToggleRefusal{"SquadOnAToggle", {}, {std::nullopt, "F9"}, "Choose a different shortcut for each action.", "F9"},
        ToggleRefusal{"SquadKeepsTheTalkPairRule", {"F6"}, {}, "Choose two different shortcuts.", "F8"}),
    [](const testing::TestParamInfo<ToggleRefusal>& info) { return std::string(info.param.name); });

// With more than two chords the names are joined by commas, with "and" before the last one: four
// chords give "Ctrl+Shift+R, F7, F8 and F9".
TEST(BindingsTogglesTest, ARefusalOfTheWholeSetNamesEveryShortcut) {
  CancellingShortcuts shortcuts;
  TalkHolds holds;
  Mouse mouse_state;
  EXPECT_EQ(bindings(shortcuts, std::make_shared<RecordingSink>(), holds, mouse_state,
                     {.keys = {"Ctrl+Shift+R", "F7"}, .mouse = true, .toggles = {"F8", "F9"}}),
            "Cannot register Ctrl+Shift+R, F7, F8 and F9: the dialog was cancelled");
}

// The squad's push-to-talk key: one more held chord, shortcut number 3 of the set.
class SquadRecordingShortcuts : public FakeShortcuts {
 public:
  std::optional<platform::RegisterFailure> register_shortcuts(
      std::vector<platform::ShortcutRequest> requests) override {
    // Unlike the recorder of whole sets, this one puts all requests in one flat list and keeps the
    // pass-through flag. The list must be filled before the requests are moved to the base class.
    for (const auto& request : requests)
      asked.push_back({request.id, request.description, request.shortcut.pass_through});
    return FakeShortcuts::register_shortcuts(std::move(requests));
  }
  struct Asked {
    std::string id, description;
    bool pass = false;
    // Lets EXPECT_EQ compare whole lists of these records, field by field.
    bool operator==(const Asked&) const = default;
  };
  std::vector<Asked> asked;
};

// The squad key has its own pass-through flag, which follows neither the pair nor the toggle: the
// pair is true in both rounds, the toggle false, and only the squad entry changes with the loop.
TEST(BindingsSquadTest, RegistersTheSquadKeyAfterThePairAndBeforeTheTogglesLeftToTheGameAsAsked) {
  for (const bool pass : {false, true}) {
    SquadRecordingShortcuts shortcuts;
    TalkHolds holds;
    Mouse mouse_state;
    ASSERT_EQ(
        bindings(shortcuts, std::make_shared<RecordingSink>(), holds, mouse_state,
                 {.keys = {"F6", "F7"}, .pass = {true, true}, .toggles = {"F9"}, .squad = "F8", .squad_pass = pass}),
        std::nullopt);
    const std::vector<SquadRecordingShortcuts::Asked> expected{{"talk-radio", "Talk on Shared Radio", true},
                                                               {"talk-all", "Talk to All Players", true},
                                                               {"talk-squad", "Talk to my squad", pass},
                                                               {"toggle-mute", "Mute my microphone", false}};
    EXPECT_EQ(shortcuts.asked, expected);
  }
}

// The squad key reports as number 3 even when no pair is bound, so the numbers 1 and 2 stay with
// the talk keys. The side buttons stay off, as they depend on the pair.
TEST(BindingsSquadTest, ASeatWithoutTalkKeysBindsItAloneAndItsHoldEndsWithTheSet) {
  FakeShortcuts shortcuts;
  auto sink = std::make_shared<RecordingSink>();
  TalkHolds holds;
  Mouse mouse_state;
  ASSERT_EQ(bindings(shortcuts, sink, holds, mouse_state, {.mouse = true, .squad = "Ctrl+Shift+V"}), std::nullopt);
  EXPECT_EQ(shortcuts.registered(), (std::set<std::string>{"Ctrl+Shift+V"}));
  EXPECT_FALSE(mouse_state.enabled->load());
  // Held through a toggle of the next set and a talk key of the pair, then while the set is dropped.
  shortcuts.report("Ctrl+Shift+V", ShortcutState::Pressed);
  // A repeated press while held adds no event, so these four reports give true, false, true. The
  // key is then down when the next call comes, which ends the hold with [3, false].
  shortcuts.report("Ctrl+Shift+V", ShortcutState::Pressed);
  shortcuts.report("Ctrl+Shift+V", ShortcutState::Released);
  shortcuts.report("Ctrl+Shift+V", ShortcutState::Pressed);
  ASSERT_EQ(bindings(shortcuts, sink, holds, mouse_state, {.keys = {"F6", "F7"}, .squad = "Ctrl+Shift+V"}),
            std::nullopt);
  // Both keys are down when the set is dropped with an empty request. The releases again follow
  // the number, so 1 ends before 3 although the squad key was pressed first.
  shortcuts.report("Ctrl+Shift+V", ShortcutState::Pressed);
  shortcuts.report("F6", ShortcutState::Pressed);
  ASSERT_EQ(bindings(shortcuts, sink, holds, mouse_state, {}), std::nullopt);
  EXPECT_TRUE(shortcuts.registered().empty());
  const std::vector<std::pair<std::string, json>> expected{
      {"talk-key", json::array({3, true})},  {"talk-key", json::array({3, false})},
      {"talk-key", json::array({3, true})},  {"talk-key", json::array({3, false})},
      {"talk-key", json::array({3, true})},  {"talk-key", json::array({1, true})},
      {"talk-key", json::array({1, false})}, {"talk-key", json::array({3, false})}};
  EXPECT_EQ(sink->events, expected);
}

// After a successful call the flag takes the value asked for, in either direction.
TEST_F(BindingsTest, FlagFollowsMouseOnlyAfterBothChordsRegistered) {
  EXPECT_EQ(call({"F6", "F7"}, false), std::nullopt);
  EXPECT_FALSE(flag());
  EXPECT_EQ(call({"F6", "F7"}, true), std::nullopt);
  EXPECT_TRUE(flag());
}

// The check for two different shortcuts compares the texts exactly, so "F6" and "f6" pass it and
// the decision is left to the service. The fake takes them as two chords.
TEST_F(BindingsTest, TextsDifferingOnlyInCaseAreHandedToTheService) {
  EXPECT_EQ(call({"F6", "f6"}, true), std::nullopt);
  EXPECT_EQ(shortcuts.registered(), (std::set<std::string>{"F6", "f6"}));
}

// An empty list is a valid way to switch everything off and returns no error. The flag goes off
// even though the call asks for the side buttons.
TEST_F(BindingsTest, EmptyListUnregistersEverythingAndSwitchesTheButtonsOff) {
  ASSERT_EQ(call({"F6", "F7"}, true), std::nullopt);
  EXPECT_EQ(call({}, true), std::nullopt);
  EXPECT_TRUE(shortcuts.registered().empty());
  EXPECT_FALSE(flag());
}

TEST_F(BindingsTest, SecondCallReplacesThePair) {
  ASSERT_EQ(call({"F6", "F7"}, true), std::nullopt);
  ASSERT_EQ(call({"F8", "F9"}, true), std::nullopt);
  // The fake answers false for a chord that is no longer registered, and no event results. The new
  // pair is numbered by its own order, so F9 reports 2 and F8 reports 1.
  EXPECT_FALSE(shortcuts.report("F6", ShortcutState::Pressed));
  EXPECT_FALSE(shortcuts.report("F7", ShortcutState::Pressed));
  shortcuts.report("F9", ShortcutState::Pressed);
  shortcuts.report("F8", ShortcutState::Pressed);
  const std::vector<std::pair<std::string, json>> expected{{"talk-key", json::array({2, true})},
                                                           {"talk-key", json::array({1, true})}};
  EXPECT_EQ(sink->events, expected);
}

// The sink records the attempts even while it fails. Two entries show that a failed press still
// leaves the key marked as held, so its release is tried as well.
TEST_F(BindingsTest, HandlersIgnoreFailedEmissions) {
  ASSERT_EQ(call({"F6", "F7"}, true), std::nullopt);
  sink->failing = true;
  shortcuts.report("F6", ShortcutState::Pressed);
  shortcuts.report("F6", ShortcutState::Released);
  EXPECT_EQ(sink->events.size(), 2u);
}

struct FailureCase {
  const char* name;
  std::vector<std::string> keys;
  // Texts the fake fails to parse, and chords it parses but then refuses to register.
  std::set<std::string> unparseable, refused;
  bool unregister_fails;
  std::string rejection;
  std::set<std::string> registered_after;
  bool flag_after;
};

class BindingsFailureTest : public BindingsTest, public testing::WithParamInterface<FailureCase> {};

// Every case starts from a working pair with the side buttons on.
TEST_P(BindingsFailureTest, RejectsAndLeavesTheStateTheTableSays) {
  const FailureCase& c = GetParam();
  ASSERT_EQ(call({"F11", "F12"}, true), std::nullopt);
  // The faults are set after the first pair is bound, so they strike only the call under test.
  shortcuts.unparseable = c.unparseable;
  shortcuts.refused = c.refused;
  shortcuts.unregister_fails = c.unregister_fails;

  EXPECT_EQ(call(c.keys, true), c.rejection);
  EXPECT_EQ(shortcuts.registered(), c.registered_after);
  EXPECT_EQ(flag(), c.flag_after);
}

const std::set<std::string> none;

// The two failures of a second chord end differently. If its text cannot be parsed, the first
// chord stays registered; if the service refuses it, the first is taken back. The flag is off in
// both. Only a failed unregistration changes nothing: F11 and F12 stay bound and the side buttons
// stay on.
INSTANTIATE_TEST_SUITE_P(
    Rows, BindingsFailureTest,
    testing::Values(
        FailureCase{"OneText", {"F6"}, {}, {}, false, "Choose two different shortcuts.", none, false},
        FailureCase{"ThreeTexts", {"F6", "F7", "F8"}, {}, {}, false, "Choose two different shortcuts.", none, false},
        FailureCase{"EqualTexts", {"F6", "F6"}, {}, {}, false, "Choose two different shortcuts.", none, false},
        FailureCase{"FirstUnparseable", {"Hyper+Q", "F7"}, {"Hyper+Q"}, {}, false, "cannot read Hyper+Q", none, false},
        FailureCase{"SecondUnparseableKeepsTheFirst",
                    {"F6", "Hyper+Q"},
                    {"Hyper+Q"},
                    {},
                    false,
                    "cannot read Hyper+Q",
                    {"F6"},
                    false},
        FailureCase{"FirstRefused",
                    {"Ctrl+Shift+R", "F7"},
                    {},
                    {"Ctrl+Shift+R"},
                    false,
                    "Cannot register Ctrl+Shift+R: held by another program",
                    none,
                    false},
        FailureCase{"SecondRefusedUnregistersTheFirst",
                    {"F6", "Ctrl+Shift+B"},
                    {},
                    {"Ctrl+Shift+B"},
                    false,
                    "Cannot register Ctrl+Shift+B: held by another program",
                    none,
                    false},
        FailureCase{"UnregisterFailsLeavesFlagAndChords",
                    {"F6", "F7"},
                    {},
                    {},
                    true,
                    "unregister broke",
                    {"F11", "F12"},
                    true}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The chord that stays after a parse failure of the second text is not a dead registration: its
// handler works and its number is still 1.
TEST_F(BindingsTest, FirstChordLeftByAParseFailureKeepsReporting) {
  shortcuts.unparseable = {"Hyper+Q"};
  ASSERT_EQ(call({"F6", "Hyper+Q"}, true), "cannot read Hyper+Q");
  shortcuts.report("F6", ShortcutState::Pressed);
  ASSERT_EQ(sink->events.size(), 1u);
  EXPECT_EQ(sink->events[0].second, json::array({1, true}));
}

TEST_F(BindingsTest, UnparseableFirstTextStopsBeforeTheSecond) {
  shortcuts.unparseable = {"Hyper+Q"};
  ASSERT_EQ(call({"Hyper+Q", "F7"}, true), "cannot read Hyper+Q");
  // The log ends at the failed parse: F7 is not read and nothing is registered. The unregistration
  // still comes first, so an unreadable text costs the earlier pair.
  EXPECT_EQ(shortcuts.calls, (std::vector<std::string>{"unregister", "parse Hyper+Q"}));
}

}  // namespace
}  // namespace talvane
