#include "ui/win32/windows_api.h"  // first: see there

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "hid/sim/simulated_bus.h"
#include "protocol/upgrade_context.h"
#include "raw_firmware.h"
#include "temp_dir.h"
#include "ui/main_dialog_controller.h"
#include "ui/win32/win32_main_dialog.h"
#include "ui/win32/win32_upgrade_app.h"
#include "update_hold.h"
#include "win32_test_support.h"

namespace halvane {
namespace {

using test::HoldPointOf;
using test::UpdateDriver;

enum class CloseBy { CloseBox, Escape };

struct CloseRow {
  const char* name;
  UpgradeState state;
  CloseBy by;
};

void PrintTo(const CloseRow& row, std::ostream* os) {
  *os << row.name;
}

class CloseDuringUpdateTest : public ::testing::TestWithParam<CloseRow> {
 protected:
  void TearDown() override { app_.reset(); }

  test::TempDir dir_;
  // Time moves only when the driver or the close moves it, so each row closes in its state.
  ManualClock clock_{ManualClock::Duration(0)};
  SimulatedBus bus_{clock_};
  std::unique_ptr<Win32UpgradeApp> app_;  // after the bus: goes first
};

// The window closes the way a user closes it while the worker is in the row's state: the close
// returns once the worker has been joined, the window is gone, and so are the devices once the
// application is.
TEST_P(CloseDuringUpdateTest, ReturnsWithTheWorkerJoinedAndFreesEveryDevice) {
  const CloseRow& row = GetParam();
  const auto keyboard = bus_.AddKeyboard({});
  app_ = std::make_unique<Win32UpgradeApp>(GetModuleHandleW(nullptr), bus_, clock_,
                                           dir_.File("setting.ini"));
  ASSERT_TRUE(app_->InitInstance());
  Win32MainDialog& window = app_->Window();
  const HWND handle = window.Handle();
  CUpgradeContext& context = app_->Controller().Context();
  UpdateSession& session = app_->Controller().Session();
  const std::string firmware = dir_.File("fw.bin");
  test::WriteFile(firmware, test::RawFirmware("HV-K75", "1.0.3", 200));
  window.SetPathText(firmware);

  UpdateDriver driver(bus_, keyboard, clock_, session, HoldPointOf(row.state));
  SendMessageW(window.Control(IDC_UPDATE), BM_CLICK, 0, 0);
  bool held = false;
  ASSERT_TRUE(test::PumpUntil(*app_, [&] {
    held = driver.Turn();
    return held || !session.Running();
  }));
  ASSERT_TRUE(held) << "the update ended before state " << row.state;

  std::vector<std::weak_ptr<HidDeviceEntry>> entries;
  std::vector<std::weak_ptr<HidConnection>> connections;
  for (const HidDeviceEntryPtr& entry : context.hidManager.Entries()) {
    entries.push_back(entry);
    connections.push_back(entry->Handle());
  }
  ASSERT_FALSE(entries.empty());

  // From the start of the transfer the user is asked first, and keeping the update keeps the
  // window; before it the window closes at once.
  const bool transferUnderway = row.state >= UpgradeState::Begin;
  std::vector<DialogView::Answer> defaults;
  DialogView::Answer answer = DialogView::Answer::No;
  window.SetQuestionRunner([&](const std::string&, DialogView::Answer defaultAnswer) {
    defaults.push_back(defaultAnswer);
    return answer;
  });
  if (transferUnderway) {
    SendMessageW(handle, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(handle));
    EXPECT_TRUE(session.Running());
    EXPECT_EQ(defaults, std::vector<DialogView::Answer>{DialogView::Answer::No});
    answer = DialogView::Answer::Yes;
  }

  test::CloseWhileTimeRuns(clock_, [&] {
    if (row.by == CloseBy::CloseBox) {
      SendMessageW(handle, WM_CLOSE, 0, 0);
    } else {
      test::PressKey(window.Control(IDC_FIRMWARE_PATH), VK_ESCAPE);
      (void)test::PumpUntil(*app_, [&] { return app_->Finished(); });
    }
  });

  EXPECT_EQ(defaults.size(), transferUnderway ? 2u : 0u);
  EXPECT_TRUE(app_->Finished());
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_FALSE(session.Running());
  EXPECT_FALSE(context.running.load());
  EXPECT_EQ(context.state.load(), UpgradeState::Idle);
  EXPECT_FALSE(context.image.hasData);

  // Whatever the worker queued for the window before the close is dropped, not delivered to
  // a dialog that has shut down.
  const size_t logLines = window.LogList().Rows().size();
  app_->PumpPending();
  EXPECT_EQ(window.LogList().Rows().size(), logLines);

  app_.reset();
  for (const auto& entry : entries)
    EXPECT_TRUE(entry.expired());
  for (const auto& connection : connections)
    EXPECT_TRUE(connection.expired());
}

INSTANTIATE_TEST_SUITE_P(
    States, CloseDuringUpdateTest,
    ::testing::Values(
        CloseRow{"StartByCloseBox", UpgradeState::Start, CloseBy::CloseBox},
        CloseRow{"QueryByEscape", UpgradeState::Query, CloseBy::Escape},
        CloseRow{"WaitBootloaderByCloseBox", UpgradeState::WaitBootloader, CloseBy::CloseBox},
        CloseRow{"CheckBootloaderByEscape", UpgradeState::CheckBootloader, CloseBy::Escape},
        CloseRow{"CheckDfuByCloseBox", UpgradeState::CheckDfu, CloseBy::CloseBox},
        CloseRow{"SetModeByEscape", UpgradeState::SetMode, CloseBy::Escape},
        CloseRow{"BeginByCloseBox", UpgradeState::Begin, CloseBy::CloseBox},
        CloseRow{"WriteByEscape", UpgradeState::Write, CloseBy::Escape},
        CloseRow{"VerifyByCloseBox", UpgradeState::Verify, CloseBy::CloseBox},
        CloseRow{"FinishByEscape", UpgradeState::Finish, CloseBy::Escape}),
    [](const ::testing::TestParamInfo<CloseRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvane
