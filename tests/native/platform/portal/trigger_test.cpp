#include "platform/portal/trigger.h"

#include <gtest/gtest.h>

namespace talvane::platform::portal {
namespace {

struct TriggerCase {
  const char* chord;
  const char* trigger;
};

class Triggers : public testing::TestWithParam<TriggerCase> {};

// The nine chords the console offers, and the other modifiers, in the portal's trigger syntax.
TEST_P(Triggers, WritesTheChordInThePortalsTriggerSyntax) {
  auto chord = parse_chord(GetParam().chord);
  ASSERT_TRUE(chord) << chord.error();
  EXPECT_EQ(trigger_of(chord.value()), GetParam().trigger);
  // A desktop that echoes the trigger describes the same chord.
  EXPECT_EQ(chord_of_description(GetParam().trigger), chord.value());
}

INSTANTIATE_TEST_SUITE_P(Chords, Triggers,
                         testing::Values(TriggerCase{"Ctrl+Shift+R", "CTRL+SHIFT+r"},
                                         TriggerCase{"Ctrl+Shift+B", "CTRL+SHIFT+b"}, TriggerCase{"F6", "F6"},
                                         TriggerCase{"F1", "F1"}, TriggerCase{"Ctrl+F1", "CTRL+F1"},
                                         TriggerCase{"F12", "F12"}, TriggerCase{"alt+super+7", "ALT+LOGO+7"},
                                         TriggerCase{"Meta+Control+F24", "CTRL+LOGO+F24"}));

TEST(TriggerDescriptions, ReadsTheWaysDesktopsWriteAChord) {
  const Shortcut wanted = parse_chord("Ctrl+Shift+R").value();
  for (const char* description : {"Ctrl+Shift+R", "Shift+Ctrl+R", "CTRL+SHIFT+r", "Ctrl + Shift + R"})
    EXPECT_EQ(chord_of_description(description), wanted) << description;
  EXPECT_NE(chord_of_description("Ctrl+Alt+R"), wanted);
  EXPECT_NE(chord_of_description("Ctrl+R"), wanted);
  // Words it does not know (a translated description) are not taken for another chord.
  for (const char* description : {"Strg+Umschalt+R", "", "Ctrl+Shift+Return", "<Control><Shift>r"})
    EXPECT_EQ(chord_of_description(description), std::nullopt) << description;
}

TEST(TriggerChords, RefusesTextsThatNameNoChord) {
  for (const char* text : {"", "Ctrl+", "Ctrl+Shift", "Hyper+Q", "R+B", "F0", "F25", "Ctrl++R"})
    EXPECT_FALSE(parse_chord(text)) << text;
}

}  // namespace
}  // namespace talvane::platform::portal
