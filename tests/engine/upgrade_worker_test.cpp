// The worker's life: its queue and id, and how an owner stops it.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_harness.h"
#include "messaging/window_messages.h"
#include "protocol/upgrade_worker.h"

namespace halvane::test {
namespace {

constexpr uint32_t kAnyMessage = WM_USER + 999;

TEST(UpgradeWorkerTest, NotificationsReachOnlyTheRunningWorker) {
  EngineHarness h;
  SimKeyboardConfig config;
  config.asksForBootloader = false;
  const auto keyboard = h.AddKeyboard(config);
  h.Connect();
  ASSERT_TRUE(h.Select(keyboard, SimInterfaceKind::Vendor));
  const std::string file = h.WriteFile("fw.bin", RawImage(kModel, kFileVersion, 32));

  EXPECT_FALSE(h.context.PostThreadMessage(0, kAnyMessage, 0, 0));
  h.Update(file);
  const uint32_t firstId = h.context.threadId.load();
  ASSERT_NE(firstId, 0u);
  // The id stays, but its thread has ended.
  EXPECT_FALSE(h.context.PostThreadMessage(firstId, kAnyMessage, 0, 0));

  bool checked = false;
  h.onState = [&](uint64_t state) {
    if (state != 2)
      return;
    const uint32_t secondId = h.context.threadId.load();
    EXPECT_NE(secondId, firstId);
    EXPECT_FALSE(h.context.PostThreadMessage(firstId, kAnyMessage, 0, 0));
    EXPECT_TRUE(h.context.PostThreadMessage(secondId, kAnyMessage, 0, 0));
    checked = true;
  };
  h.Update(file);
  EXPECT_TRUE(checked);
  EXPECT_TRUE(h.context.lastRunCompleted.load());
  EXPECT_EQ(h.CountState(0), 2u);
}

TEST(UpgradeWorkerTest, StopWakesAWorkerWaitingForItsBootloader) {
  EngineHarness h;
  SimKeyboardConfig config;
  config.faults.bootloaderNeverReturns = true;
  const auto keyboard = h.AddKeyboard(config);
  h.Connect();
  ASSERT_TRUE(h.Select(keyboard, SimInterfaceKind::Vendor));

  h.StartUpdate(h.WriteFile("fw.bin", RawImage(kModel, kFileVersion, 32)));
  h.PumpUntil([&] { return h.CountState(3) == 1; });
  const int64_t switched = h.LineTime("Switching Bootloader...");

  // What closing the window does: release senders, then stop and join.
  h.link.Close();
  StopUpgradeWorker(h.context);

  // The wait was cut short, long before its deadline.
  EXPECT_LT(h.clock.CalendarMilliseconds() - switched, 10000);
  EXPECT_FALSE(h.context.threadHandle.load());
  EXPECT_FALSE(h.context.running.load());
  EXPECT_EQ(h.context.state.load(), STATE_IDLE);
  EXPECT_FALSE(h.context.image.hasData);
  EXPECT_FALSE(h.context.lastRunCompleted.load());
}

}  // namespace
}  // namespace halvane::test
