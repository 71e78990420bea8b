// The wait for the bootloader after the switch request: its deadline, the arrivals that end it
// and those that do not, and a bootloader that leaves again while it is being asked.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_harness.h"
#include "hid/sim/device_commands.h"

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

// A bootloader that arrives late in the wait and is silent for its first questions: they used
// to end at the switch's deadline, which had nearly passed when it came.
TEST(BootloaderWaitTest, ALateBootloaderGetsItsFullTimeToAnswer) {
  EngineHarness h;
  SimKeyboardConfig config;
  SimCommandFault starting = SimCommandFault::Drop(kQueryDeviceInfo);
  starting.interface = SimInterfaceKind::Bootloader;
  starting.count = 5;  // 0.6 s each: the read limit and the pause between questions
  config.faults.commandFaults = {starting};
  config.reattachDelay = std::chrono::seconds(9);
  const auto keyboard = h.AddKeyboard(config);
  h.Connect();
  ASSERT_TRUE(h.Select(keyboard, SimInterfaceKind::Vendor));

  h.Update(h.WriteFile("fw.bin", RawImage(kModel, kFileVersion, 32)));

  EXPECT_EQ(h.Lines(), Concat({PreambleLines(), {kSwitching, kConnected}, kTransferLines}));
  EXPECT_GT(h.LineTime(kStarted.text) - h.LineTime(kSwitching.text), 11'000);
}

// However late it came, a bootloader that never answers ends the run as long after its arrival
// as the wait may last.
TEST(BootloaderWaitTest, ASilentBootloaderIsAskedForTheWaitsLengthAfterItCame) {
  EngineHarness h;
  SimKeyboardConfig config;
  SimCommandFault mute = SimCommandFault::Drop(kQueryDeviceInfo);
  mute.interface = SimInterfaceKind::Bootloader;
  config.faults.commandFaults = {mute};
  config.reattachDelay = std::chrono::seconds(5);
  const auto keyboard = h.AddKeyboard(config);
  h.Connect();
  ASSERT_TRUE(h.Select(keyboard, SimInterfaceKind::Vendor));

  h.Update(h.WriteFile("fw.bin", RawImage(kModel, kFileVersion, 32)));

  EXPECT_EQ(h.Lines(), Concat({PreambleLines(), {kSwitching, kConnected, kTimeout}}));
  EXPECT_GE(h.LineTime(kConnected.text) - h.LineTime(kSwitching.text), 5'000);
  const int64_t asked = h.LineTime(kTimeout.text) - h.LineTime(kConnected.text);
  EXPECT_GT(asked, 10'000);
  EXPECT_LT(asked, 11'000);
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
  // Plugged into the socket the selected keyboard sits in.
  h.bus.SetPort(keyboard, 4);
  h.bus.SetPort(bootloader, 4);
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

enum class InBetween : uint8_t { AnotherArrives, AListedOneLeaves };

struct InBetweenCase {
  const char* name;
  InBetween change;
};

class BootloaderInBetweenTest : public testing::TestWithParam<InBetweenCase> {};

// The bootloader arrives, and before the worker takes that message another interface of the
// maker arrives or a listed one leaves. The worker used to look up the manager's last arrival
// when it got to the message, found the other interface or nothing, and waited until its
// deadline with the keyboard in its bootloader.
TEST_P(BootloaderInBetweenTest, BootloaderIsStillTaken) {
  EngineHarness h;
  const auto keyboard = h.AddKeyboard(NeverReturns());
  SimKeyboardConfig ready;
  ready.startStage = SimStage::Bootloader;
  const auto bootloader = h.AddKeyboard(ready);
  h.bus.Unplug(bootloader);
  SimKeyboardConfig mouse;
  mouse.model = "HV-M20";
  const auto other = h.AddKeyboard(mouse);
  if (GetParam().change == InBetween::AnotherArrives)
    h.bus.Unplug(other);
  h.bus.SetPort(keyboard, 4);
  h.bus.SetPort(bootloader, 4);
  h.Connect();
  ASSERT_TRUE(h.Select(keyboard, SimInterfaceKind::Vendor));
  // While the worker waits in its send of this line, both changes reach the UI thread: the
  // worker takes the bootloader's message only after the second one.
  h.onLine = [&](const LogLine& line) {
    if (line.text != kSwitching.text)
      return;
    h.bus.Replug(bootloader);
    h.context.hidManager.ProcessEvents();
    if (GetParam().change == InBetween::AnotherArrives) {
      h.bus.Replug(other);
    } else {
      h.bus.Unplug(other);
    }
    h.context.hidManager.ProcessEvents();
  };
  const std::vector<uint8_t> image = RawImage(kModel, kFileVersion, 32);

  h.Update(h.WriteFile("fw.bin", image));

  EXPECT_EQ(h.states, kBootloaderStates);
  EXPECT_EQ(h.Lines(), Concat({PreambleLines(), {kSwitching, kConnected}, kTransferLines}));
  EXPECT_EQ(h.bus.Status(bootloader).flash, image);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, BootloaderInBetweenTest,
    testing::Values(InBetweenCase{"AnotherArrives", InBetween::AnotherArrives},
                    InBetweenCase{"AListedOneLeaves", InBetween::AListedOneLeaves}),
    [](const testing::TestParamInfo<InBetweenCase>& info) { return std::string(info.param.name); });

struct PortCase {
  const char* name;
  uint32_t chosenPort;  // where the keyboard the user chose sits; 0: not told
  uint32_t secondPort;  // where a second keyboard of the same model sits
  bool chosenOneFlashed;
};

class BootloaderPortTest : public testing::TestWithParam<PortCase> {};

// Two keyboards of one model; the second already sits in its bootloader and shows up first,
// while the chosen one is on its way into its own.
TEST_P(BootloaderPortTest, BootloaderOnAnotherPortIsPassedOver) {
  const PortCase& c = GetParam();
  EngineHarness h;
  const auto chosen = h.AddKeyboard();
  SimKeyboardConfig waiting;
  waiting.startStage = SimStage::Bootloader;
  const auto second = h.AddKeyboard(waiting);
  h.bus.Unplug(second);
  h.bus.SetPort(chosen, c.chosenPort);
  h.bus.SetPort(second, c.secondPort);
  h.Connect();
  ASSERT_TRUE(h.Select(chosen, SimInterfaceKind::Vendor));
  h.onState = [&](uint64_t state) {
    if (state == 3 && h.CountState(3) == 1)
      h.bus.Replug(second);
  };
  const std::vector<uint8_t> image = RawImage(kModel, kFileVersion, 32);

  h.Update(h.WriteFile("fw.bin", image));

  EXPECT_TRUE(h.Completed());
  EXPECT_EQ(h.Lines(), Concat({PreambleLines(), {kSwitching, kConnected}, kTransferLines}));
  const SimKeyboardStatus chosenStatus = h.bus.Status(chosen);
  const SimKeyboardStatus secondStatus = h.bus.Status(second);
  if (c.chosenOneFlashed) {
    EXPECT_EQ(chosenStatus.flash, image);
    EXPECT_TRUE(secondStatus.requests.empty()) << "the second keyboard was talked to";
  } else {
    EXPECT_EQ(secondStatus.flash, image);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sockets, BootloaderPortTest,
    testing::Values(PortCase{"BothKnownAndDifferent", 1, 2, true},
                    PortCase{"BothKnownAndTheSame", 3, 3, false},
                    // Where a port is not told, any bootloader will do, as before.
                    PortCase{"SecondNotTold", 1, 0, false}, PortCase{"ChosenNotTold", 0, 2, false}),
    [](const testing::TestParamInfo<PortCase>& info) { return std::string(info.param.name); });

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
