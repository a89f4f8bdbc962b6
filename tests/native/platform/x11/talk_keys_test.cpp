/*
 * Checks the X11 shortcut parser, the global shortcut service and the side mouse buttons. The
 * parser tests are tables of texts with the result or error expected. The others start a private X
 * server for each test, register chords whose handlers write to a shared log, play keys with
 * xdotool and compare the log with the reports expected. Key events reach the log some time after
 * xdotool returns, so those tests wait for a count of reports, and sleep where a surplus report
 * must have time to show. The last test needs no server at all.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/x11/shortcut_parser.h"
#include "platform/x11/shortcut_service.h"
#include "platform/x11/side_buttons.h"

// After gtest: X.h defines None, which gtest uses as a name.
#include <X11/X.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace talvane::platform::x11 {
namespace {

using namespace std::chrono_literals;

// Test names from the shortcut text, so a failing row names itself.
template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& info) {
  // The index keeps names unique and non-empty: "F6" and "f6" become "i2_F6" and "i4_f6", and the
  // empty text becomes "i0_".
  std::string name = "i" + std::to_string(info.index) + "_";
  // gtest names may hold letters, digits and underscores, so "Ctrl++R" turns into "Ctrl__R". The
  // cast matters because isalnum is undefined for negative values, which a plain char can have.
  for (const char* c = info.param.text; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

struct ParseCase {
  const char* text;
  unsigned modifiers;
  unsigned key;
};

class ParseAccepts : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseAccepts, ReadsModifiersAndKeysym) {
  auto parsed = parse_shortcut(GetParam().text);
  // Fatal, because the checks below read the value of the result.
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed.value().modifiers, GetParam().modifiers);
  EXPECT_EQ(parsed.value().key, GetParam().key);
}

// Letters give the lower-case keysym even when the chord contains Shift, so "Ctrl+Shift+R" expects
// XK_r and not XK_R. Super and Meta are two names for Mod4Mask, so the last row, which has both,
// still sets that bit once.
INSTANTIATE_TEST_SUITE_P(Texts, ParseAccepts,
                         testing::Values(ParseCase{"Ctrl+Shift+R", ControlMask | ShiftMask, XK_r},
                                         ParseCase{"Ctrl+Shift+B", ControlMask | ShiftMask, XK_b},
                                         ParseCase{"F6", 0, XK_F6}, ParseCase{"F12", 0, XK_F12},
                                         ParseCase{"f6", 0, XK_F6}, ParseCase{"F1", 0, XK_F1},
                                         ParseCase{"F24", 0, XK_F24},
                                         ParseCase{"control+alt+7", ControlMask | Mod1Mask, XK_7},
                                         ParseCase{"SUPER+Meta+shift+z", Mod4Mask | ShiftMask, XK_z}),
                         case_name<ParseCase>);

struct RejectCase {
  const char* text;
  const char* description;
};

class ParseRejects : public testing::TestWithParam<RejectCase> {};

TEST_P(ParseRejects, DescribesTheFault) {
  auto parsed = parse_shortcut(GetParam().text);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), GetParam().description);
}

// An empty part is refused at the end ("Ctrl+") as well as in the middle ("Ctrl++R"). "R+B" shows
// that a letter before the last plus sign is taken as a second main key, whereas "Hyper" there is
// an unknown modifier.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseRejects,
    testing::Values(RejectCase{"", "The shortcut is empty"},
                    RejectCase{"Ctrl+Shift", "The shortcut \"Ctrl+Shift\" has no main key"},
                    RejectCase{"Ctrl+", "The shortcut \"Ctrl+\" has an empty part"},
                    RejectCase{"Ctrl++R", "The shortcut \"Ctrl++R\" has an empty part"},
                    RejectCase{"R+B", "The shortcut \"R+B\" has more than one main key"},
                    RejectCase{"Hyper+R", "Unknown modifier \"Hyper\" in the shortcut \"Hyper+R\""},
                    RejectCase{"F25",
                               "Unknown key \"F25\" in the shortcut \"F25\" (use a letter, a digit or F1 to F24)"},
                    RejectCase{"F0", "Unknown key \"F0\" in the shortcut \"F0\" (use a letter, a digit or F1 to F24)"},
                    RejectCase{"Ctrl+Space",
                               "Unknown key \"Space\" in the shortcut \"Ctrl+Space\" (use a letter, a digit or F1 to "
                               "F24)"}),
    case_name<RejectCase>);

// A private Xvfb for the tests below, found through -displayfd so parallel runs never collide.
class XvfbDisplay {
 public:
  // Starts the server and blocks until it reports its display number or gives up. When the pipe,
  // the fork or the exec fails, the name stays empty, which the fixture's SetUp turns into a test
  // failure.
  XvfbDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      // The child inherits the write end across exec under the same number, so passing that number
      // is enough for Xvfb to write to the pipe.
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0", "640x480x24",
             static_cast<char*>(nullptr));
      // Reached when exec fails, for example with Xvfb not installed. _exit leaves at once without
      // running the exit handlers copied from the test process.
      _exit(127);
    }
    // The parent's copy must be closed first: while it is open, the read below would not see the
    // end of the pipe if Xvfb dies, and would block for good.
    close(fds[1]);
    // Xvfb writes the number and the newline separately once it accepts connections; closing
    // the pipe before the newline arrives makes it give up.
    std::string number;
    // Starts as something other than a newline, so a pipe that closes without a byte is not
    // mistaken for a complete number.
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    // The newline proves the number is whole: "99" and a newline give ":99", while "9" followed by
    // the end of the pipe gives no name.
    if (c == '\n' && !number.empty()) name_ = ":" + number;
  }
  ~XvfbDisplay() { stop(); }
  // Ends the server, as when the desktop session goes away.
  void stop() {
    // A pid of -1 means that no server runs. It must not reach kill, where -1 addresses every
    // process the caller may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    // Collects the child, so the server is really gone when stop returns and no zombie stays
    // behind.
    waitpid(pid_, nullptr, 0);
    // Makes a second call harmless, as when a test stops the server and the destructor runs later.
    pid_ = -1;
  }
  const std::string& name() const { return name_; }

  // xdotool against this display; true on success.
  bool xdotool(const std::string& args) const {
    // The text goes through a shell, which sets DISPLAY for this one command. One call can chain
    // several xdotool commands, which then run in order on one connection.
    return std::system(("DISPLAY=" + name_ + " xdotool " + args).c_str()) == 0;
  }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// Collects reports as texts such as "1 down" and "1 up" in the order they arrive. The number tells
// apart chords, or services, that write to the same log. The mutex allows handlers to run on
// another thread than the test.
class ReportLog {
 public:
  ShortcutHandler handler(int number) {
    return [this, number](const Shortcut&, ShortcutState state) {
      std::lock_guard lock(mutex_);
      reports_.push_back(std::to_string(number) + (state == ShortcutState::Pressed ? " down" : " up"));
      changed_.notify_all();
    };
  }
  // Waits until at least `count` reports are in (or a second passes), then answers them all.
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    // Returns as soon as the count is reached, so it does not show that nothing more follows. On a
    // timeout the caller gets the shorter list, which is why a check that nothing was reported
    // takes the full second.
    changed_.wait_for(lock, 1s, [&] { return reports_.size() >= count; });
    return reports_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> reports_;
};

class X11Test : public testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no test runs against an empty
  // display name.
  void SetUp() override { ASSERT_FALSE(xvfb.name().empty()) << "Xvfb did not start"; }

  // For texts known to parse: the result is used without a check.
  Shortcut chord(const char* text) { return parse_shortcut(text).value(); }

  // Belongs to the fixture, which gtest builds anew for each test, so lock keys, keymaps and grabs
  // do not carry over. It outlives the services, which are locals of the test bodies.
  XvfbDisplay xvfb;
};

TEST_F(X11Test, HeldChordReportsOnePressAndOneRelease) {
  ShortcutService service(xvfb.name().c_str());
  ReportLog log;
  // Registration returns the error text, so nullopt means success.
  ASSERT_EQ(service.register_shortcut(chord("Ctrl+Shift+R"), log.handler(1)), std::nullopt);
  ASSERT_EQ(service.register_shortcut(chord("F7"), log.handler(2)), std::nullopt);

  // Long enough for the server's auto-repeat to send many repeated presses.
  ASSERT_TRUE(xvfb.xdotool("keydown ctrl+shift+r sleep 1.5 keyup r sleep 0.1 keyup ctrl+shift"));
  ASSERT_TRUE(xvfb.xdotool("key F7"));
  // The wait below ends at the fourth report, so this pause gives a surplus one time to arrive and
  // break the comparison.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(log.wait_for(4), (std::vector<std::string>{"1 down", "1 up", "2 down", "2 up"}));
}

// Two chords, a key sequence as xdotool plays it, and the reports it must give, in order.
struct Interleaving {
  // Used unchanged as the gtest name, so it must be unique and made of letters, digits and
  // underscores.
  const char* text;
  const char* first;
  const char* second;
  // Passed to xdotool as it is, so keys have xdotool's spelling, unlike the chords above, which
  // the parser reads.
  const char* keys;
  std::vector<std::string> reports;
};
// gtest finds this by its name and signature and prints the key sequence for a failing row instead
// of the bytes of the struct.
void PrintTo(const Interleaving& row, std::ostream* out) { *out << row.keys; }

// X11Test is already a gtest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would add a second testing::Test base.
class Interleavings : public X11Test, public testing::WithParamInterface<Interleaving> {};

TEST_P(Interleavings, GiveOnePressAndOneReleasePerHoldInOrder) {
  const Interleaving& row = GetParam();
  ShortcutService service(xvfb.name().c_str());
  ReportLog log;
  ASSERT_EQ(service.register_shortcut(chord(row.first), log.handler(1)), std::nullopt);
  ASSERT_EQ(service.register_shortcut(chord(row.second), log.handler(2)), std::nullopt);
  ASSERT_TRUE(xvfb.xdotool(row.keys));
  // Returns early once the expected number is in, so the list is read again after the pause.
  log.wait_for(row.reports.size());
  // Whatever came late would come now.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(log.wait_for(row.reports.size()), row.reports);
}

// The rows fix three rules. A hold ends with its main key, so letting go of Ctrl and Shift first
// still gives one "1 up", after R. Two holds may overlap, and each ends on its own. Extra
// modifiers do not stop a chord, but the most specific one wins: with F6 and Shift+F6 registered,
// Ctrl+Shift+F6 reports 2 alone, and Ctrl+F6 reports 1.
INSTANTIATE_TEST_SUITE_P(
    Keys, Interleavings,
    testing::Values(
        Interleaving{"F6_F7_first_up_first",
                     "F6",
                     "F7",
                     "keydown F6 keydown F7 keyup F6 keyup F7",
                     {"1 down", "2 down", "1 up", "2 up"}},
        Interleaving{"F6_F7_last_up_first",
                     "F6",
                     "F7",
                     "keydown F6 keydown F7 keyup F7 keyup F6",
                     {"1 down", "2 down", "2 up", "1 up"}},
        Interleaving{"R_then_B_R_up_first",
                     "Ctrl+Shift+R",
                     "Ctrl+Shift+B",
                     "keydown ctrl+shift+r keydown b keyup r keyup b keyup ctrl+shift",
                     {"1 down", "2 down", "1 up", "2 up"}},
        Interleaving{"R_then_B_B_up_first",
                     "Ctrl+Shift+R",
                     "Ctrl+Shift+B",
                     "keydown ctrl+shift+r keydown b keyup b keyup r keyup ctrl+shift",
                     {"1 down", "2 down", "2 up", "1 up"}},
        Interleaving{"modifiers_up_before_the_main_key",
                     "Ctrl+Shift+R",
                     "Ctrl+Shift+B",
                     "keydown ctrl+shift+r keyup ctrl keyup shift sleep 0.2 keyup r",
                     {"1 down", "1 up"}},
        Interleaving{"modifiers_up_then_b_alone_is_no_chord",
                     "Ctrl+Shift+R",
                     "Ctrl+Shift+B",
                     "keydown ctrl+shift+r keyup ctrl+shift key b keyup r",
                     {"1 down", "1 up"}},
        Interleaving{"F6_held_through_repeats_with_chord_2_tapped",
                     "F6",
                     "Ctrl+Shift+B",
                     "keydown F6 sleep 0.8 key ctrl+shift+b sleep 0.8 keyup F6",
                     {"1 down", "2 down", "2 up", "1 up"}},
        Interleaving{"F6_and_Shift_F6_each_only_itself",
                     "F6",
                     "Shift+F6",
                     "key F6 sleep 0.2 key shift+F6",
                     {"1 down", "1 up", "2 down", "2 up"}},
        Interleaving{
            "Shift_held_F7_talks", "F6", "F7", "keydown shift keydown F7 keyup F7 keyup shift", {"2 down", "2 up"}},
        Interleaving{"Ctrl_held_F6_talks_and_ends_after_Ctrl_goes",
                     "F6",
                     "F7",
                     "keydown ctrl keydown F6 keyup ctrl sleep 0.2 keyup F6",
                     {"1 down", "1 up"}},
        Interleaving{"Alt_held_with_Ctrl_Shift_R",
                     "Ctrl+Shift+R",
                     "Ctrl+Shift+B",
                     "keydown alt+ctrl+shift+r keyup r keyup alt+ctrl+shift",
                     {"1 down", "1 up"}},
        Interleaving{"Shift_pressed_while_F7_held",
                     "F6",
                     "F7",
                     "keydown F7 sleep 0.8 keydown shift sleep 0.8 keyup F7 keyup shift",
                     {"2 down", "2 up"}},
        Interleaving{"Ctrl_Shift_F6_is_the_most_specific_chord_alone",
                     "F6",
                     "Shift+F6",
                     "key ctrl+shift+F6 sleep 0.2 key ctrl+F6",
                     {"2 down", "2 up", "1 down", "1 up"}},
        Interleaving{"chord_2_pressed_while_F6_held",
                     "F6",
                     "Ctrl+Shift+B",
                     "keydown F6 keydown ctrl+shift+b keyup F6 keyup b keyup ctrl+shift",
                     {"1 down", "2 down", "1 up", "2 up"}}),
    [](const testing::TestParamInfo<Interleaving>& info) { return std::string(info.param.text); });

// A lock key (or several) switched on before the chord, and off again after it.
struct LockCase {
  const char* text;
  const char* on;
};
void PrintTo(const LockCase& row, std::ostream* out) { *out << row.on; }

class LocksOn : public X11Test, public testing::WithParamInterface<LockCase> {};

// Scroll Lock sets no modifier in the default keymap; many keymaps put it on Mod3.
void put_scroll_lock_on_mod3(const std::string& display_name) {
  // A connection of its own, so to the service under test the change comes from another client.
  Display* display = XOpenDisplay(display_name.c_str());
  // Inside a helper, ASSERT leaves the helper and not the test, which goes on with the failure
  // recorded.
  ASSERT_NE(display, nullptr);
  XModifierKeymap* map = XGetModifierMapping(display);
  // The call may return a newly allocated map in place of the old one, so its result must replace
  // the pointer.
  map = XInsertModifiermapEntry(map, XKeysymToKeycode(display, XK_Scroll_Lock), Mod3MapIndex);
  ASSERT_EQ(XSetModifierMapping(display, map), MappingSuccess);
  XFreeModifiermap(map);
  XCloseDisplay(display);
}

TEST_P(LocksOn, ChordStillReports) {
  ShortcutService service(xvfb.name().c_str());
  ReportLog log;
  // Registered before the modifier mapping changes, so the service has to cope with the new
  // mapping while its chord is in place.
  ASSERT_EQ(service.register_shortcut(chord("Ctrl+Shift+B"), log.handler(2)), std::nullopt);
  put_scroll_lock_on_mod3(xvfb.name());
  // Time for the service to hear of the new mapping before any key is pressed.
  std::this_thread::sleep_for(200ms);
  // The lock stays on while the chord is pressed. It needs no switching off, as the server ends
  // with the test.
  ASSERT_TRUE(xvfb.xdotool(std::string(GetParam().on) + " sleep 0.2 key ctrl+shift+b"));
  EXPECT_EQ(log.wait_for(2), (std::vector<std::string>{"2 down", "2 up"}));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LocksOn,
    testing::Values(LockCase{"CapsLock", "key Caps_Lock"}, LockCase{"NumLock", "key Num_Lock"},
                    LockCase{"ScrollLock", "key Scroll_Lock"}, LockCase{"Mod5", "key ISO_Level3_Lock"},
                    LockCase{"all_four", "key Caps_Lock key Num_Lock key Scroll_Lock key ISO_Level3_Lock"}),
    [](const testing::TestParamInfo<LockCase>& info) { return std::string(info.param.text); });

TEST_F(X11Test, ChordWorksAfterAKeymapChange) {
  ShortcutService service(xvfb.name().c_str());
  ReportLog log;
  ASSERT_EQ(service.register_shortcut(chord("Ctrl+Shift+R"), log.handler(1)), std::nullopt);
  // Dvorak puts R where Qwerty has O, and P on Qwerty's R.
  ASSERT_EQ(std::system(("setxkbmap -display " + xvfb.name() + " -layout us -variant dvorak").c_str()), 0);
  // The service learns of the new keymap through an event, so it gets a moment to move its grab.
  std::this_thread::sleep_for(300ms);
  // In the new layout this presses the key that was R at registration. A service still holding the
  // old key code would report here.
  ASSERT_TRUE(xvfb.xdotool("key ctrl+shift+p"));
  EXPECT_TRUE(log.wait_for(1).empty());
  ASSERT_TRUE(xvfb.xdotool("key ctrl+shift+r"));
  EXPECT_EQ(log.wait_for(2), (std::vector<std::string>{"1 down", "1 up"}));
}

TEST_F(X11Test, MissingModifiersDoNotReport) {
  ShortcutService service(xvfb.name().c_str());
  ReportLog log;
  ASSERT_EQ(service.register_shortcut(chord("Ctrl+Shift+R"), log.handler(1)), std::nullopt);
  // Each of the four lacks Ctrl, Shift or both; the last shows that Alt does not stand in for
  // Ctrl.
  ASSERT_TRUE(xvfb.xdotool("key ctrl+r key r key shift+r key alt+shift+r"));
  EXPECT_TRUE(log.wait_for(1).empty());
}

TEST_F(X11Test, ExtraModifiersAnotherProgramHoldsStayItsAndTheChordStillRegisters) {
  ReportLog log;
  auto other = std::make_unique<ShortcutService>(xvfb.name().c_str());
  // Takes the Shift variant of F7 first, so the F7 chord below meets a combination that is already
  // held.
  ASSERT_EQ(other->register_shortcut(chord("Shift+F7"), log.handler(9)), std::nullopt);
  ShortcutService service(xvfb.name().c_str());
  ASSERT_EQ(service.register_shortcut(chord("F7"), log.handler(2)), std::nullopt);
  ASSERT_TRUE(xvfb.xdotool("key shift+F7 sleep 0.2 key F7"));
  // Shift+F7 goes to its holder alone. Were it reported by both services, a "2 down" would appear
  // before the plain F7 is pressed.
  EXPECT_EQ(log.wait_for(4), (std::vector<std::string>{"9 down", "9 up", "2 down", "2 up"}));
}

TEST_F(X11Test, AChordLeftToTheFocusedProgramIsNotGrabbedAndStillReports) {
  ShortcutService service(xvfb.name().c_str());
  ReportLog log;
  Shortcut watched = chord("F7");
  // Asks the service to watch the chord without taking it away from the focused program.
  watched.pass_through = true;
  ASSERT_EQ(service.register_shortcut(watched, log.handler(2)), std::nullopt);
  // A chord without pass_through beside the watched one. The plain F6 at the end of the key
  // sequence must not set it off.
  ASSERT_EQ(service.register_shortcut(chord("Shift+F6"), log.handler(1)), std::nullopt);
  {
    // Nothing of F7 is grabbed: another client can take it.
    ShortcutService other(xvfb.name().c_str());
    // The block ends this client before any key is played, so no "9" reports are expected.
    EXPECT_EQ(other.register_shortcut(chord("F7"), log.handler(9)), std::nullopt);
  }
  // F7 held for a second must give one pair despite auto-repeat, and F7 with Shift held a second
  // pair. F6 comes after Shift is up and so matches nothing.
  ASSERT_TRUE(xvfb.xdotool("keydown F7 sleep 1 keyup F7 keydown shift key F7 keyup shift key F6"));
  // Lets a surplus report come in, since the wait below returns at the fourth.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(log.wait_for(4), (std::vector<std::string>{"2 down", "2 up", "2 down", "2 up"}));
}

TEST_F(X11Test, ChordHeldByAnotherClientIsRefused) {
  // A second service is a client of its own to the X server.
  auto other = std::make_unique<ShortcutService>(xvfb.name().c_str());
  ReportLog log;
  ASSERT_EQ(other->register_shortcut(chord("Ctrl+Shift+R"), log.handler(9)), std::nullopt);

  ShortcutService service(xvfb.name().c_str());
  // The refusal comes back as the result of the call, not through a handler.
  EXPECT_EQ(service.register_shortcut(chord("Ctrl+Shift+R"), log.handler(1)),
            "another program already holds this shortcut");
  // The refusal left no partial grab behind: once the other client lets go, the chord is free.
  other.reset();
  ASSERT_EQ(service.register_shortcut(chord("Ctrl+Shift+R"), log.handler(1)), std::nullopt);
  ASSERT_TRUE(xvfb.xdotool("key ctrl+shift+r"));
  EXPECT_EQ(log.wait_for(2), (std::vector<std::string>{"1 down", "1 up"}));
}

TEST_F(X11Test, SameChordTwiceIsRefused) {
  ShortcutService service(xvfb.name().c_str());
  ReportLog log;
  ASSERT_EQ(service.register_shortcut(service.parse("F6").value(), log.handler(1)), std::nullopt);
  // "F6" and "f6" parse to the same chord, so duplicates are found by the chord and not by its
  // text.
  EXPECT_EQ(service.register_shortcut(service.parse("f6").value(), log.handler(2)),
            "the shortcut is already registered");
}

TEST_F(X11Test, UnregisterAllReleasesEveryGrab) {
  ShortcutService service(xvfb.name().c_str());
  ReportLog log;
  ASSERT_EQ(service.register_shortcut(chord("F6"), log.handler(1)), std::nullopt);
  ASSERT_EQ(service.unregister_all(), std::nullopt);
  ASSERT_TRUE(xvfb.xdotool("key F6"));
  EXPECT_TRUE(log.wait_for(1).empty());

  // Another client can now take the chord.
  ShortcutService second(xvfb.name().c_str());
  // `service` is still alive here, so the chord is free because of unregister_all and not because
  // its connection closed.
  EXPECT_EQ(second.register_shortcut(chord("F6"), log.handler(1)), std::nullopt);
}

TEST_F(X11Test, SideButtonsAreButtons8And9) {
  SideButtons buttons(xvfb.name().c_str());
  // Bit 0 stands for button 8 and bit 1 for button 9. Pressing 8 gives 1, adding 9 gives 3, and
  // releasing 8 leaves 2. Button 1 sets no bit.
  EXPECT_EQ(buttons.mask(), 0);
  ASSERT_TRUE(xvfb.xdotool("mousedown 8"));
  EXPECT_EQ(buttons.mask(), 1);
  ASSERT_TRUE(xvfb.xdotool("mousedown 9"));
  EXPECT_EQ(buttons.mask(), 3);
  ASSERT_TRUE(xvfb.xdotool("mouseup 8"));
  EXPECT_EQ(buttons.mask(), 2);
  ASSERT_TRUE(xvfb.xdotool("mouseup 9 mousedown 1"));
  EXPECT_EQ(buttons.mask(), 0);
  ASSERT_TRUE(xvfb.xdotool("mouseup 1"));
}

TEST_F(X11Test, NoReportRunsAfterUnregisterAllReturns) {
  ShortcutService service(xvfb.name().c_str());
  std::mutex mutex;
  std::condition_variable changed;
  // Both flags are guarded by `mutex`, as is `late`, because the handlers and the test read and
  // write them.
  bool f6_pressed = false, unregistered = false;
  std::vector<std::string> late;
  // Slow handlers, so that the events of F6 queue up behind those of F7 and are read together.
  auto slow = [&](int number) {
    // The number is captured by copy because it is a parameter of `slow` and is gone when the
    // handler runs; the rest lives as long as the test.
    return [&, number](const Shortcut&, ShortcutState state) {
      {
        std::lock_guard lock(mutex);
        const std::string report = std::to_string(number) + (state == ShortcutState::Pressed ? " down" : " up");
        if (unregistered) late.push_back(report);
        if (report == "1 down") f6_pressed = true;
        changed.notify_all();
      }
      // Sleeps after the lock is released, so the test can wake and call unregister_all while this
      // handler is still running.
      std::this_thread::sleep_for(200ms);
    };
  };
  ASSERT_EQ(service.register_shortcut(chord("F6"), slow(1)), std::nullopt);
  ASSERT_EQ(service.register_shortcut(chord("F7"), slow(2)), std::nullopt);
  // The four events are handled one after the other at 200 ms each. "1 down" comes after about 400
  // ms, and "1 up" is still waiting when the test goes on.
  ASSERT_TRUE(xvfb.xdotool("key F7 key F6"));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 3s, [&] { return f6_pressed; }));
  }
  // Called with F6's press still in its handler and its release outstanding; that release must be
  // dropped or delivered before the call returns.
  EXPECT_EQ(service.unregister_all(), std::nullopt);
  {
    std::lock_guard lock(mutex);
    unregistered = true;
  }
  // Four times the length of a handler, enough for a release left in the queue to show up in
  // `late`.
  std::this_thread::sleep_for(800ms);
  std::lock_guard lock(mutex);
  EXPECT_EQ(late, std::vector<std::string>{}) << "reported after unregister_all returned";
}

TEST_F(X11Test, LosingTheServerTellsTheHostOnceAndEndsNothing) {
  // Atomic, because a service may report the loss from a thread of its own.
  std::atomic<int> shortcuts_lost = 0, buttons_lost = 0;
  ShortcutService service(xvfb.name().c_str());
  service.on_connection_lost([&] { ++shortcuts_lost; });
  SideButtons buttons(xvfb.name().c_str());
  buttons.on_connection_lost([&] { ++buttons_lost; });
  ReportLog log;
  // Gives the service a live grab, so the loss is tested with a chord registered.
  ASSERT_EQ(service.register_shortcut(chord("F6"), log.handler(1)), std::nullopt);

  xvfb.stop();
  // The poller notices at its next sample, the watcher as soon as the socket closes.
  EXPECT_EQ(buttons.mask(), 0);
  // The second sample also meets the dead connection, yet the handler must have run once.
  EXPECT_EQ(buttons.mask(), 0);
  // Waits up to 100 times 20 ms, two seconds, and stops at the first sign of the loss.
  for (int i = 0; i < 100 && shortcuts_lost == 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(shortcuts_lost, 1);
  EXPECT_EQ(buttons_lost, 1);
  EXPECT_EQ(service.register_shortcut(chord("F7"), log.handler(2)), "the connection to the X display was lost");
  // There is nothing left to release, so this counts as success, whereas a new registration is
  // refused.
  EXPECT_EQ(service.unregister_all(), std::nullopt);
  // A handler set afterwards still hears of it.
  int late = 0;
  buttons.on_connection_lost([&] { ++late; });
  // A plain int read right after the call, so the handler must run inside on_connection_lost
  // itself.
  EXPECT_EQ(late, 1);
}

// Without a server, construction must still succeed: the mask reads 0, unregistering succeeds, and
// registering answers with an error text.
TEST(X11NoDisplay, ServicesStayUsableAndQuiet) {
  SideButtons buttons(":9999");
  EXPECT_EQ(buttons.mask(), 0);
  ShortcutService service(":9999");
  EXPECT_EQ(service.unregister_all(), std::nullopt);
  EXPECT_EQ(service.register_shortcut(parse_shortcut("F6").value(), [](const Shortcut&, ShortcutState) {}),
            "no X display is available");
}

}  // namespace
}  // namespace talvane::platform::x11
