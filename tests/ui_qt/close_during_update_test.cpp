#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "hid/sim/simulated_bus.h"
#include "protocol/upgrade_context.h"
#include "qt_test_support.h"
#include "raw_firmware.h"
#include "temp_dir.h"
#include "ui/main_dialog_controller.h"
#include "ui/qt/color_list_box.h"
#include "ui/qt/log_line_model.h"
#include "ui/qt/qt_main_dialog.h"
#include "ui/qt/upgrade_app.h"
#include "update_hold.h"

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
  std::unique_ptr<CDraventoBtFwUpgradeApp> app_;  // after the bus: goes first
};

// The window closes the way a user closes it while the worker is in the row's state: the close
// returns once the worker has been joined, and the devices go with the application.
TEST_P(CloseDuringUpdateTest, ReturnsWithTheWorkerJoinedAndFreesEveryDevice) {
  const CloseRow& row = GetParam();
  const auto keyboard = bus_.AddKeyboard({});
  app_ = std::make_unique<CDraventoBtFwUpgradeApp>(bus_, clock_, dir_.File("setting.ini"));
  ASSERT_TRUE(app_->InitInstance());
  QtMainDialog& window = app_->Window();
  CUpgradeContext& context = app_->Controller().Context();
  UpdateSession& session = app_->Controller().Session();
  const std::string firmware = dir_.File("fw.bin");
  test::WriteFile(firmware, test::RawFirmware("HV-K75", "1.0.3", 200));
  window.SetPathText(firmware);

  UpdateDriver driver(bus_, keyboard, clock_, session, HoldPointOf(row.state));
  QSignalSpy finished(app_.get(), &CDraventoBtFwUpgradeApp::finished);
  QTest::mouseClick(window.Control(IDC_UPDATE), Qt::LeftButton);
  bool held = false;
  ASSERT_TRUE(test::PumpUntil([&] {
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

  // The user who is asked closes anyway; only a window whose device holds a partial image asks.
  std::vector<std::string> questions;
  window.SetYesNoRunner([&](const std::string& text, DialogView::Answer defaultAnswer) {
    EXPECT_EQ(defaultAnswer, DialogView::Answer::No);
    questions.push_back(text);
    return DialogView::Answer::Yes;
  });
  test::CloseWhileTimeRuns(clock_, [&] {
    if (row.by == CloseBy::CloseBox) {
      window.close();
    } else {
      QTest::keyClick(window.Control(IDC_FIRMWARE_PATH), Qt::Key_Escape);
    }
  });

  EXPECT_EQ(questions.size(), row.state >= UpgradeState::Begin ? 1u : 0u);
  EXPECT_EQ(finished.count(), 1);
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(session.Running());
  EXPECT_FALSE(context.running.load());
  EXPECT_EQ(context.state.load(), UpgradeState::Idle);
  EXPECT_FALSE(context.image.hasData);

  // Whatever the worker queued for the window before the close is dropped, not delivered to
  // a dialog that has shut down.
  const int logLines = window.LogList().Lines().LineCount();
  QCoreApplication::processEvents();
  EXPECT_EQ(window.LogList().Lines().LineCount(), logLines);

  app_.reset();
  for (const auto& entry : entries)
    EXPECT_TRUE(entry.expired());
  for (const auto& connection : connections)
    EXPECT_TRUE(connection.expired());
}

// Answering the question with its default keeps the window and the update.
TEST_F(CloseDuringUpdateTest, KeepingTheUpdateKeepsTheWindowOpen) {
  const auto keyboard = bus_.AddKeyboard({});
  app_ = std::make_unique<CDraventoBtFwUpgradeApp>(bus_, clock_, dir_.File("setting.ini"));
  ASSERT_TRUE(app_->InitInstance());
  QtMainDialog& window = app_->Window();
  UpdateSession& session = app_->Controller().Session();
  const std::string firmware = dir_.File("fw.bin");
  test::WriteFile(firmware, test::RawFirmware("HV-K75", "1.0.3", 200));
  window.SetPathText(firmware);
  UpdateDriver driver(bus_, keyboard, clock_, session, HoldPointOf(UpgradeState::Write));
  QSignalSpy finished(app_.get(), &CDraventoBtFwUpgradeApp::finished);
  QTest::mouseClick(window.Control(IDC_UPDATE), Qt::LeftButton);
  ASSERT_TRUE(test::PumpUntil([&] { return driver.Turn() || !session.Running(); }));
  ASSERT_TRUE(session.Running());

  int asked = 0;
  window.SetYesNoRunner([&](const std::string&, DialogView::Answer defaultAnswer) {
    ++asked;
    return defaultAnswer;
  });
  window.close();
  QTest::keyClick(window.Control(IDC_FIRMWARE_PATH), Qt::Key_Escape);

  EXPECT_EQ(asked, 2);
  EXPECT_EQ(finished.count(), 0);
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(session.Running());
  test::CloseWhileTimeRuns(clock_, [&] { app_.reset(); });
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
