// The worker's life: the arrivals it is handed, and how an owner stops it.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_harness.h"
#include "messaging/window_messages.h"

namespace halvane::test {
namespace {

TEST(UpdateWorkerTest, ArrivalsReachOnlyARunningWorker) {
  EngineHarness h;
  SimKeyboardConfig config;
  config.asksForBootloader = false;
  const auto keyboard = h.AddKeyboard(config);
  h.Connect();
  ASSERT_TRUE(h.Select(keyboard, SimInterfaceKind::Vendor));
  const std::string file = h.WriteFile("fw.bin", RawImage(kModel, kFileVersion, 32));
  const HidDeviceEntryPtr entry = h.context.hidManager.GetSelectedDevice();

  // Before any update, and after one has ended, an arrival has no worker to go to.
  h.session.OnDeviceArrived(entry);
  h.Update(file);
  h.session.OnDeviceArrived(entry);
  EXPECT_EQ(h.session.ArrivalsForwarded(), 0u);

  bool checked = false;
  h.onState = [&](uint64_t state) {
    if (state != StateMessageParam(UpdateState::Query))
      return;
    h.session.OnDeviceArrived(entry);
    EXPECT_EQ(h.session.ArrivalsForwarded(), 1u);
    checked = true;
  };
  h.Update(file);
  EXPECT_TRUE(checked);
  EXPECT_TRUE(h.Completed());
  EXPECT_EQ(h.CountState(UpdateState::Idle), 2u);
}

TEST(UpdateWorkerTest, StopWakesAWorkerWaitingForItsBootloader) {
  EngineHarness h;
  SimKeyboardConfig config;
  config.faults.bootloaderNeverReturns = true;
  const auto keyboard = h.AddKeyboard(config);
  h.Connect();
  ASSERT_TRUE(h.Select(keyboard, SimInterfaceKind::Vendor));

  h.StartUpdate(h.WriteFile("fw.bin", RawImage(kModel, kFileVersion, 32)));
  h.PumpUntil([&] { return h.CountState(3) == 1; });
  const int64_t switched = h.LineTime("Switching Bootloader...");

  // What closing the window does.
  h.session.Shutdown();

  // The wait was cut short, long before its deadline.
  EXPECT_LT(h.clock.CalendarMilliseconds() - switched, 10000);
  EXPECT_FALSE(h.session.Running());
  EXPECT_FALSE(h.context.running.load());
  EXPECT_EQ(h.context.state.load(), UpdateState::Idle);
  EXPECT_FALSE(h.context.image.hasData);
  EXPECT_EQ(h.Outcome(),
            (UpdateOutcome{UpdateEnd::Stopped, UpdateState::WaitBootloader, DeviceResult::Ok, {}}));
}

}  // namespace
}  // namespace halvane::test
