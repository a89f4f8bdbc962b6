#include "host/mouse_poller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "fakes.h"
#include "host/mouse_cycle.h"

namespace talvane {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using fakes::RecordingSink;

class FakeButtons : public platform::SideButtons {
 public:
  std::uint8_t mask() override {
    ++reads;
    return current.load();
  }
  void idle() override { ++idles; }
  std::atomic<std::uint8_t> current{0};
  // Read from the test while the poller's thread counts.
  std::atomic<int> reads{0};
  std::atomic<int> idles{0};
};

class MouseCycleTest : public testing::Test {
 protected:
  // Sets the buttons, runs one cycle, and answers the sleep it asked for.
  std::chrono::milliseconds cycle_with(std::uint8_t mask) {
    buttons.current = mask;
    return cycle.run();
  }
  std::vector<json> masks_sent() {
    std::vector<json> out;
    for (auto& [event, payload] : sink.events) {
      EXPECT_EQ(event, "talk-mouse");
      EXPECT_TRUE(payload.is_number());
      out.push_back(payload);
    }
    return out;
  }

  RecordingSink sink;
  std::atomic<bool> enabled{false};
  FakeButtons buttons;
  MouseCycle cycle{sink, enabled, buttons};
};

TEST_F(MouseCycleTest, OffSleeps50MsWithoutReadingTheButtons) {
  EXPECT_EQ(cycle_with(3), 50ms);
  EXPECT_EQ(cycle_with(0), 50ms);
  EXPECT_EQ(buttons.reads.load(), 0);
  EXPECT_TRUE(sink.events.empty());
}

// A source that follows button events lets go of them while off, and only then.
TEST_F(MouseCycleTest, TellsTheButtonsOfEveryOffCycleAndOfNoOnCycle) {
  cycle_with(0);
  cycle_with(0);
  EXPECT_EQ(buttons.idles.load(), 2);
  enabled = true;
  cycle_with(1);
  cycle_with(0);
  EXPECT_EQ(buttons.idles.load(), 2);
  EXPECT_EQ(buttons.reads.load(), 2);
  enabled = false;
  cycle_with(0);
  EXPECT_EQ(buttons.idles.load(), 3);
}

TEST_F(MouseCycleTest, OnSendsEveryChangeOnceAndSleeps10Ms) {
  enabled = true;
  EXPECT_EQ(cycle_with(0), 10ms);
  for (std::uint8_t mask : {1, 1, 3, 3, 2, 0, 0}) EXPECT_EQ(cycle_with(mask), 10ms);
  EXPECT_EQ(masks_sent(), (std::vector<json>{1, 3, 2, 0}));
}

TEST_F(MouseCycleTest, ButtonHeldWhenSwitchedOnIsOnlyReportedWhenItChanges) {
  cycle_with(1);
  enabled = true;
  cycle_with(1);
  cycle_with(1);
  EXPECT_TRUE(sink.events.empty());
  cycle_with(2);
  EXPECT_EQ(masks_sent(), (std::vector<json>{2}));
}

TEST_F(MouseCycleTest, SwitchingOffWhileHeldSendsNothingAndTheNextOnTakesAFreshReference) {
  enabled = true;
  cycle_with(0);
  cycle_with(1);
  enabled = false;
  cycle_with(1);
  cycle_with(0);
  EXPECT_EQ(masks_sent(), (std::vector<json>{1}));
  // Stored mask is still 1 from before; the first cycle back on must not compare against it.
  enabled = true;
  cycle_with(0);
  cycle_with(0);
  EXPECT_EQ(masks_sent(), (std::vector<json>{1}));
}

TEST_F(MouseCycleTest, FailedEmissionDoesNotStopThePoller) {
  enabled = true;
  sink.failing = true;
  cycle_with(0);
  cycle_with(1);
  cycle_with(0);
  EXPECT_EQ(masks_sent(), (std::vector<json>{1, 0}));
}

TEST(MousePollerThread, EmitsChangesFromItsOwnThread) {
  auto sink = std::make_shared<RecordingSink>();
  auto enabled = std::make_shared<std::atomic<bool>>(true);
  auto owned_buttons = std::make_unique<FakeButtons>();
  FakeButtons* buttons = owned_buttons.get();
  start_mouse_poller(sink, enabled, std::move(owned_buttons));

  // Once the first cycle has read its reference, press.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (buttons->reads.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  buttons->current = 2;
  while (sink->taken().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  // Park the detached thread so it stays quiet for the rest of the run.
  enabled->store(false);
  ASSERT_EQ(sink->taken().size(), 1u);
  EXPECT_EQ(sink->taken()[0], (std::pair<std::string, json>{"talk-mouse", 2}));
}

}  // namespace
}  // namespace talvane
