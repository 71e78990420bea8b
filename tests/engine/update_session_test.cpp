// The update session itself: when it starts a worker and when it refuses, how it stops, and how
// it follows the device back after a completed update.

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine_harness.h"
#include "messaging/window_messages.h"

namespace halvane::test {
namespace {

using namespace std::chrono_literals;

enum class Before {
  Nothing,
  WorkerHeld,   // a worker runs, held in its first send (nothing is pumped)
  ThreadFails,  // the thread cannot be created
  ShutDown,     // the session has been stopped, twice
};

struct StartCase {
  const char* name;
  Before before;
  UpdateSession::StartResult result;
  bool running;  // a worker runs after the request
  // Busy and idle messages posted by the requests (a held worker posts nothing more before it
  // is stopped, and after that its posts go nowhere).
  size_t busyPosts;
  size_t idlePosts;
};

void PrintTo(const StartCase& c, std::ostream* os) {
  *os << c.name;
}

class SessionStartTest : public testing::TestWithParam<StartCase> {};

TEST_P(SessionStartTest, StartsOnlyWhereItMay) {
  const StartCase& c = GetParam();
  EngineHarness h;
  const auto keyboard = h.AddKeyboard();
  h.Connect();
  ASSERT_TRUE(h.Select(keyboard, SimInterfaceKind::Vendor));
  const std::string first = h.WriteFile("first.bin", RawImage(kModel, kFileVersion, 64));
  const std::string second = h.WriteFile("second.bin", RawImage(kModel, kFileVersion, 64));

  switch (c.before) {
    case Before::Nothing:
      break;
    case Before::WorkerHeld:
      ASSERT_EQ(h.session.Start(first), UpdateSession::StartResult::Started);
      // Never waits for a worker that is still updating (one that did would hang here).
      h.session.JoinFinished();
      break;
    case Before::ThreadFails:
      h.session.SetThreadStarter([](std::thread&, std::function<void()>) { return false; });
      break;
    case Before::ShutDown:
      h.session.Shutdown();
      h.session.Shutdown();
      break;
  }

  EXPECT_EQ(h.session.Start(second), c.result);
  EXPECT_EQ(h.session.Running(), c.running);
  EXPECT_EQ(h.context.firmwarePath, c.before == Before::WorkerHeld ? first
                                    : c.before == Before::ShutDown ? ""
                                                                   : second);
  if (c.result == UpdateSession::StartResult::NoThread && c.before == Before::ThreadFails) {
    EXPECT_EQ(h.Outcome().end, UpdateEnd::NotStarted);
    EXPECT_FALSE(h.context.running.load());
    EXPECT_EQ(h.context.state.load(), UpdateState::Idle);
  }
  h.link.DispatchPending();
  // Whatever runs is stopped as a closing window stops it.
  h.session.Shutdown();
  EXPECT_FALSE(h.session.Running());
  EXPECT_EQ(h.CountState(UpdateState::Start), c.busyPosts);
  EXPECT_EQ(h.CountState(UpdateState::Idle), c.idlePosts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionStartTest,
    testing::Values(
        StartCase{"Idle", Before::Nothing, UpdateSession::StartResult::Started, true, 1, 0},
        StartCase{"Busy", Before::WorkerHeld, UpdateSession::StartResult::Busy, true, 1, 0},
        StartCase{"ThreadCannotStart", Before::ThreadFails, UpdateSession::StartResult::NoThread,
                  false, 1, 1},
        StartCase{"AfterShutdownTwice", Before::ShutDown, UpdateSession::StartResult::NoThread,
                  false, 0, 0}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

struct ReturnCase {
  const char* name;
  SimKeyboardConfig config;
  SimInterfaceKind select;
  // What the log says after "Update completed…", once the session has had its chance.
  std::vector<ExpectedLine> after;
};

void PrintTo(const ReturnCase& c, std::ostream* os) {
  *os << c.name;
}

SimKeyboardConfig Keyboard(SimStage stage, bool asks, Clock::Duration reattach = 300ms) {
  SimKeyboardConfig config;
  config.startStage = stage;
  config.asksForBootloader = asks;
  config.hasRawHid = true;
  config.version = kDeviceVersion;
  config.reattachDelay = reattach;
  return config;
}

const ExpectedLine kNewVersion{std::string("Device firmware version: ") + kFileVersion + "\r\n"};
const ExpectedLine kNotBack{
    "The keyboard has not come back within 10 seconds of its update. Check that it is connected "
    "by a USB cable, then ask for its version again.",
    kLogColorRed};

class DeviceReturnTest : public testing::TestWithParam<ReturnCase> {};

// The session plays its part as every front end calls it: at the worker's idle message, then
// on every poll while time runs on.
TEST_P(DeviceReturnTest, LogsTheNewVersionOnceOrSaysItIsMissing) {
  const ReturnCase& c = GetParam();
  EngineHarness h;
  const auto keyboard = h.AddKeyboard(c.config);
  h.Connect();
  ASSERT_TRUE(h.Select(keyboard, c.select));
  h.Update(h.WriteFile("fw.bin", RawImage(kModel, kFileVersion, 64)));
  ASSERT_TRUE(h.Completed());
  const size_t completedAt = h.lines.size();

  h.session.OnWorkerEnded();
  for (int second = 0; second < 13; ++second) {
    h.clock.Advance(1s);
    (void)h.session.CheckDeviceReturn();
    h.link.DispatchPending();
    h.context.hidManager.ProcessEvents();
  }
  EXPECT_FALSE(h.session.AwaitingDevice());
  const std::vector<ExpectedLine> lines = h.Lines();
  EXPECT_EQ(std::vector<ExpectedLine>(lines.begin() + static_cast<long>(completedAt), lines.end()),
            c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, DeviceReturnTest,
    testing::Values(ReturnCase{"BackFromTheBootloader",
                               Keyboard(SimStage::Application, true),
                               SimInterfaceKind::Vendor,
                               {kNewVersion}},
                    ReturnCase{"StartedInTheBootloader",
                               Keyboard(SimStage::Bootloader, true),
                               SimInterfaceKind::Bootloader,
                               {kNewVersion}},
                    ReturnCase{"InPlaceOnTheVendorInterface",
                               Keyboard(SimStage::Application, false),
                               SimInterfaceKind::Vendor,
                               {kNewVersion}},
                    // The worker has logged it (blue, no stamp) before its end; nothing more.
                    ReturnCase{"InPlaceOnRawHid",
                               Keyboard(SimStage::Application, true),
                               SimInterfaceKind::RawHid,
                               {}},
                    ReturnCase{"BackTooLate",
                               Keyboard(SimStage::Bootloader, true, 11s),
                               SimInterfaceKind::Bootloader,
                               {kNotBack}}),
    [](const testing::TestParamInfo<ReturnCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvane::test
