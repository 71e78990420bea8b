// The wait for the bootloader after the switch request: its deadline, the arrivals that end it
// and those that do not, and a bootloader that leaves again while it is being asked.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_harness.h"

namespace halvane::test {
namespace {

SimKeyboardConfig NeverReturns() {
  SimKeyboardConfig config;
  config.faults.bootloaderNeverReturns = true;
  return config;
}

TEST(BootloaderWaitTest, DeadlineEndsTheWaitWithoutAnyNotification) {
  EngineHarness h;
  const auto keyboard = h.AddKeyboard(NeverReturns());
  h.Connect();
  ASSERT_TRUE(h.Select(keyboard, SimInterfaceKind::Vendor));
  // The switch happens 0.6 s into a calendar second.
  h.clock.Advance(std::chrono::milliseconds(600));

  h.Update(h.WriteFile("fw.bin", RawImage(kModel, kFileVersion, 32)));

  EXPECT_EQ(h.states, (std::vector<uint64_t>{1, 2, 3, 0}));
  EXPECT_EQ(h.Lines(), Concat({PreambleLines(), {kSwitching, kTimeout}}));
  EXPECT_EQ(h.session.ArrivalsForwarded(), 0u);
  // Ended as soon as more than ten whole seconds had passed, that is when the eleventh calendar
  // second began: 10.4 s after the switch here, neither earlier nor later.
  const int64_t switched = h.LineTime(kSwitching.text);
  const int64_t timedOut = h.LineTime(kTimeout.text);
  EXPECT_EQ(switched % 1000, 600);
  EXPECT_EQ(timedOut - switched, 10400);
}

TEST(BootloaderWaitTest, ArrivalElevenSecondsLateConnectsThenTimesOut) {
  EngineHarness h;
  const auto keyboard = h.AddKeyboard();
  h.Connect();
  ASSERT_TRUE(h.Select(keyboard, SimInterfaceKind::Vendor));
  // The pass that takes the arrival finds itself eleven seconds past the switch.
  h.onLine = [&](const LogLine& line) {
    if (line.text == kConnected.text)
      h.clock.Advance(std::chrono::seconds(11));
  };

  h.Update(h.WriteFile("fw.bin", RawImage(kModel, kFileVersion, 32)));

  EXPECT_EQ(h.states, (std::vector<uint64_t>{1, 2, 3, 4, 0}));
  EXPECT_EQ(h.Lines(), Concat({PreambleLines(), {kSwitching, kConnected, kTimeout}}));
}

TEST(BootloaderWaitTest, ArrivalOfAnotherKindOfInterfaceDoesNotEndIt) {
  EngineHarness h;
  const auto keyboard = h.AddKeyboard();
  SimKeyboardConfig mouse;
  mouse.model = "HV-M20";
  const auto other = h.AddKeyboard(mouse);
  h.bus.Unplug(other);
  h.Connect();
  ASSERT_TRUE(h.Select(keyboard, SimInterfaceKind::Vendor));
  // Plugged in just before the switch: its notification is the first the worker takes.
  h.onLine = [&](const LogLine& line) {
    if (line.text == kSwitching.text) {
      h.bus.Replug(other);
      h.context.hidManager.ProcessEvents();
    }
  };

  h.Update(h.WriteFile("fw.bin", RawImage(kModel, kFileVersion, 32)));

  EXPECT_EQ(h.states, kBootloaderStates);
  EXPECT_EQ(h.Lines(), Concat({PreambleLines(), {kSwitching, kConnected}, kTransferLines}));
  EXPECT_EQ(h.session.ArrivalsForwarded(), 2u);
  EXPECT_EQ(h.bus.Status(keyboard).flash.size(), 32u);
}

TEST(BootloaderWaitTest, NotificationQueuedEarlierIsTakenAtOnce) {
  EngineHarness h;
  const auto keyboard = h.AddKeyboard(NeverReturns());
  SimKeyboardConfig ready;
  ready.startStage = SimStage::Bootloader;
  const auto bootloader = h.AddKeyboard(ready);
  h.bus.Unplug(bootloader);
  h.Connect();
  ASSERT_TRUE(h.Select(keyboard, SimInterfaceKind::Vendor));
  // A bootloader arrives while the worker is still asking the device what it wants.
  h.onLine = [&](const LogLine& line) {
    if (line.text == kSwitching.text) {
      h.bus.Replug(bootloader);
      h.context.hidManager.ProcessEvents();
    }
  };
  const std::vector<uint8_t> image = RawImage(kModel, kFileVersion, 32);

  h.Update(h.WriteFile("fw.bin", image));

  EXPECT_EQ(h.states, kBootloaderStates);
  // No wait at all: less than one step of the virtual clock went by.
  EXPECT_LT(h.LineTime(kConnected.text) - h.LineTime(kSwitching.text), 100);
  EXPECT_EQ(h.bus.Status(bootloader).flash, image);
}

struct LostCase {
  const char* name;
  bool comesBack;
  std::vector<uint64_t> states;
  std::vector<ExpectedLine> lines;
};

class BootloaderLostTest : public testing::TestWithParam<LostCase> {};

// A bootloader that leaves again right after it arrived used to be asked again and again at
// full speed, for ever: its entry was gone, so every question failed at once.
TEST_P(BootloaderLostTest, WaitsForItAgainUnderTheSameDeadline) {
  const LostCase& c = GetParam();
  EngineHarness h;
  const auto keyboard = h.AddKeyboard();
  h.Connect();
  ASSERT_TRUE(h.Select(keyboard, SimInterfaceKind::Vendor));
  int connected = 0;
  h.onLine = [&](const LogLine& line) {
    if (line.text == kConnected.text && ++connected == 1) {
      h.bus.Unplug(keyboard);
      h.context.hidManager.ProcessEvents();
    }
  };
  h.onState = [&](uint64_t state) {
    if (c.comesBack && state == 3 && h.CountState(3) == 2)
      h.bus.Replug(keyboard);
  };
  const std::vector<uint8_t> image = RawImage(kModel, kFileVersion, 32);

  h.Update(h.WriteFile("fw.bin", image));

  EXPECT_EQ(h.states, c.states);
  EXPECT_EQ(h.Lines(), c.lines);
  if (c.comesBack) {
    EXPECT_EQ(h.bus.Status(keyboard).flash, image);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Returns, BootloaderLostTest,
    testing::Values(
        LostCase{"ComesBack",
                 true,
                 {1, 2, 3, 4, 3, 4, 5, 6, 7, 8, 9, 10, 10, 0},
                 Concat({PreambleLines(), {kSwitching, kConnected, kConnected}, kTransferLines})},
        LostCase{"StaysAway",
                 false,
                 {1, 2, 3, 4, 3, 0},
                 Concat({PreambleLines(), {kSwitching, kConnected, kTimeout}})}),
    [](const testing::TestParamInfo<LostCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvane::test
