#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "hid/sim/simulated_bus.h"
#include "qt_test_support.h"
#include "raw_firmware.h"
#include "temp_dir.h"
#include "ui/main_dialog_controller.h"
#include "ui/qt/qt_main_dialog.h"
#include "ui/qt/qt_updater_app.h"
#include "update_hold.h"

namespace halvane {
namespace {

using test::HoldPointOf;
using test::UpdateDriver;

enum class CloseBy { CloseBox, Escape };

// What the user does, and what the controller's answer makes of it. The close in every state of
// an update, and what it frees, is the controller's test (tests/ui); here the window's triggers
// reach OnCloseRequested and, when it allows, OnDestroy.
struct CloseRow {
  const char* name;
  CloseBy by;
  UpdateState heldIn;        // where the update waits while the user closes
  DialogView::Answer reply;  // to the question, if there is one
  bool asked;
  bool closes;
};

void PrintTo(const CloseRow& row, std::ostream* os) {
  *os << row.name;
}

class CloseDuringUpdateTest : public ::testing::TestWithParam<CloseRow> {
 protected:
  void TearDown() override {
    test::CloseWhileTimeRuns(clock_, [&] { app_.reset(); });
  }

  test::TempDir dir_;
  // Time moves only when the driver or the close moves it, so the update waits where it is held.
  ManualClock clock_{ManualClock::Duration(0)};
  SimulatedBus bus_{clock_};
  std::unique_ptr<QtUpdaterApp> app_;  // after the bus: goes first
};

TEST_P(CloseDuringUpdateTest, TriggerReachesTheControllersClose) {
  const CloseRow& row = GetParam();
  const auto keyboard = bus_.AddKeyboard({});
  app_ = std::make_unique<QtUpdaterApp>(bus_, clock_, dir_.File("setting.ini"));
  ASSERT_TRUE(app_->InitInstance());
  QtMainDialog& window = app_->Window();
  UpdateSession& session = app_->Controller().Session();
  const std::string firmware = dir_.File("fw.bin");
  test::WriteFile(firmware, test::RawFirmware("HV-K75", "1.0.3", 200));
  window.SetPathText(firmware);

  UpdateDriver driver(bus_, keyboard, clock_, session, HoldPointOf(row.heldIn));
  QSignalSpy finished(app_.get(), &QtUpdaterApp::finished);
  QTest::mouseClick(window.Control(IDC_UPDATE), Qt::LeftButton);
  bool held = false;
  ASSERT_TRUE(test::PumpUntil([&] {
    held = driver.Turn();
    return held || !session.Running();
  }));
  ASSERT_TRUE(held) << "the update ended before state " << row.heldIn;

  int asked = 0;
  window.SetYesNoRunner([&](const std::string&, DialogView::Answer defaultAnswer) {
    EXPECT_EQ(defaultAnswer, DialogView::Answer::No);
    ++asked;
    return row.reply;
  });
  test::CloseWhileTimeRuns(clock_, [&] {
    if (row.by == CloseBy::CloseBox) {
      window.close();
    } else {
      QTest::keyClick(window.Control(IDC_FIRMWARE_PATH), Qt::Key_Escape);
    }
  });

  EXPECT_EQ(asked, row.asked ? 1 : 0);
  EXPECT_EQ(finished.count(), row.closes ? 1 : 0);
  EXPECT_EQ(window.isVisible(), !row.closes);
  EXPECT_EQ(session.Running(), !row.closes);
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, CloseDuringUpdateTest,
    ::testing::Values(CloseRow{"CloseBoxBeforeTheTransfer", CloseBy::CloseBox, UpdateState::Query,
                               DialogView::Answer::No, false, true},
                      CloseRow{"EscapeBeforeTheTransfer", CloseBy::Escape, UpdateState::Query,
                               DialogView::Answer::No, false, true},
                      CloseRow{"CloseBoxKeptDuringTheTransfer", CloseBy::CloseBox,
                               UpdateState::Write, DialogView::Answer::No, true, false},
                      CloseRow{"EscapeKeptDuringTheTransfer", CloseBy::Escape, UpdateState::Write,
                               DialogView::Answer::No, true, false},
                      CloseRow{"CloseBoxConfirmedDuringTheTransfer", CloseBy::CloseBox,
                               UpdateState::Write, DialogView::Answer::Yes, true, true},
                      CloseRow{"EscapeConfirmedDuringTheTransfer", CloseBy::Escape,
                               UpdateState::Write, DialogView::Answer::Yes, true, true}),
    [](const ::testing::TestParamInfo<CloseRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvane
