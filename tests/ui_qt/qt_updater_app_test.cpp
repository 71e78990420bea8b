/*
 * Runs the whole Qt updater, QtUpdaterApp with its QtMainDialog and controller, against simulated
 * HID keyboards, and checks what a user sees in the log, the controls and the emulated device. The
 * fixture builds a simulated bus from a settings string, creates the app on it and replaces
 * message boxes and file dialogs with recorders, so nothing modal opens. Tests click or type into
 * the real widgets, then pump the event loop until the state they wait for holds. The log is read
 * through the log list's line model, by how a line ends and by its colour.
 */
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/device_access_advice.h"
#include "base/wait_handle.h"
#include "hid/sim/simulation_settings.h"
#include "messaging/log_line_record.h"
#include "protocol/upgrade_context.h"
#include "qt_test_support.h"
#include "raw_firmware.h"
#include "settings/settings.h"
#include "temp_dir.h"
#include "ui/main_dialog_controller.h"
#include "ui/qt/qt_color_list_box.h"
#include "ui/qt/qt_log_line_model.h"
#include "ui/qt/qt_main_dialog.h"
#include "ui/qt/qt_updater_app.h"

namespace halvane {
namespace {

using test::PumpUntil;
using test::RawFirmware;
using test::TempDir;
using test::WriteFile;

// Matched as a line ending, because each log line starts with a time stamp.
constexpr char kCompleted[] =
    "Update completed, please unpair and re-pair the device if bluetooth is supported";

// The real dialog and application object over one emulated keyboard, on the system clock
// (the keyboard answers at once, so an update takes a fraction of a second).
class QtUpdaterAppTest : public ::testing::Test {
 protected:
  // An unparsable simulation string fails the test with the parser's message; a start also counts
  // as failed when InitInstance returns false.
  void Start(const std::string& simulation = "") {
    std::string error;
    const std::optional<SimulationSettings> settings = ParseSimulationSettings(simulation, &error);
    ASSERT_TRUE(settings) << error;
    // The bus is owned by the fixture and must outlive the app built on it.
    bus_ = MakeSimulatedBus(*settings, SystemClock::Instance());
    StartOn(*bus_);
    ASSERT_TRUE(initialised_);
  }

  // Used directly when a test must configure the bus before the app exists.
  void StartOn(HidBackend& backend) {
    app_ = std::make_unique<QtUpdaterApp>(backend, SystemClock::Instance(), SettingsPath());
    // Both runners are installed before InitInstance, so a box or dialog asked for during start is
    // recorded too.
    Window().SetMessageBoxRunner(
        [this](const std::string& text) { messageBoxes_.push_back(text); });
    Window().SetFileDialogRunner([this](const QtMainDialog::FileDialogRequest& request) {
      fileDialogRequests_.push_back(request);
      // Hands back whatever answer the test set last; nullopt acts as a cancelled dialog.
      return fileDialogAnswer_;
    });
    initialised_ = app_->InitInstance();
  }

  // Drops the app while the bus and temporary folder are still there; after a test's own reset
  // this does nothing.
  void TearDown() override { app_.reset(); }

  // The settings file lives in the test's temporary folder, so tests never touch the user's
  // settings.
  [[nodiscard]] std::string SettingsPath() const { return dir_.File("setting.ini"); }
  QtMainDialog& Window() { return app_->Window(); }
  CUpgradeContext& Context() { return app_->Controller().Context(); }
  UpdateSession& Session() { return app_->Controller().Session(); }
  const QtLogLineModel& Log() { return Window().LogList().Lines(); }

  // Compares by ending so the leading time stamp does not matter.
  [[nodiscard]] bool HasLogLineEndingWith(std::string_view tail) {
    for (int row = 0; row < Log().LineCount(); ++row) {
      if (Log().LineText(row).ends_with(tail))
        return true;
    }
    return false;
  }

  [[nodiscard]] std::vector<std::string> RedLines() {
    std::vector<std::string> lines;
    for (int row = 0; row < Log().LineCount(); ++row) {
      if (Log().LineColour(row) == kLogColorRed)
        lines.emplace_back(Log().LineText(row));
    }
    return lines;
  }

  // RawFirmware builds an HV-K75 image of the given version and size; every call writes the same
  // fw.bin.
  std::string WriteFirmware(const std::string& version, size_t size) {
    const std::string path = dir_.File("fw.bin");
    WriteFile(path, RawFirmware("HV-K75", version, size));
    return path;
  }

  TempDir dir_;
  std::unique_ptr<SimulatedBus> bus_;
  std::unique_ptr<QtUpdaterApp> app_;  // after the bus: goes first
  bool initialised_ = false;
  std::vector<std::string> messageBoxes_;
  // nullopt stands for a cancelled dialog.
  std::optional<std::string> fileDialogAnswer_;
  std::vector<QtMainDialog::FileDialogRequest> fileDialogRequests_;
};

enum class Trigger { UpdateButton, EnterInPathBox, EnterInDeviceList };

struct TriggerRow {
  const char* name;
  Trigger trigger;
};

class WholeUpdateTest : public QtUpdaterAppTest,
                        public ::testing::WithParamInterface<TriggerRow> {};

TEST_P(WholeUpdateTest, RunsToCompletionAndGivesTheControlsBack) {
  Start();
  auto* devices = qobject_cast<QComboBox*>(Window().Control(IDC_DEVICE_LIST));
  // One simulated keyboard, listed once.
  ASSERT_EQ(devices->count(), 1);
  const std::string firmware = WriteFirmware("1.0.3", 200);
  // The path is typed character by character, as a user would, rather than set from code.
  QTest::keyClicks(qobject_cast<QLineEdit*>(Window().Control(IDC_FIRMWARE_PATH)),
                   QString::fromStdString(firmware));

  switch (GetParam().trigger) {
    case Trigger::UpdateButton:
      QTest::mouseClick(Window().Control(IDC_UPDATE), Qt::LeftButton);
      break;
    case Trigger::EnterInPathBox:
      QTest::keyClick(Window().Control(IDC_FIRMWARE_PATH), Qt::Key_Return);
      break;
    case Trigger::EnterInDeviceList:
      QTest::keyClick(Window().Control(IDC_DEVICE_LIST), Qt::Key_Return);
      break;
  }
  // The controls are disabled as soon as the update starts, before any event is pumped.
  EXPECT_FALSE(Window().IsControlEnabled(IDC_UPDATE));
  EXPECT_FALSE(Window().IsControlEnabled(IDC_DEVICE_LIST));

  // The keyboard switches to its bootloader and back: removals and arrivals reach the dialog
  // through the event loop, and the update cannot end without them.
  ASSERT_TRUE(PumpUntil([&] {
    // Done only when all hold together: the completion line, Update enabled again, and the
    // simulated keyboard back in its application stage, attached and listed once.
    const SimKeyboardStatus keyboard = bus_->Status(0);
    return HasLogLineEndingWith(kCompleted) && Window().IsControlEnabled(IDC_UPDATE) &&
           keyboard.stage == SimStage::Application && keyboard.attached && devices->count() == 1;
  }));
  EXPECT_EQ(bus_->Status(0).version, "1.0.3");
  // value_or avoids reading an empty optional when no outcome was set.
  EXPECT_TRUE(Session().Outcome().value_or(UpdateOutcome{}).Completed());
  EXPECT_TRUE(Window().IsControlEnabled(IDC_GET_VERSION));
  EXPECT_TRUE(Window().IsControlEnabled(IDC_DEVICE_LIST));
  // The message with front() is only evaluated when the expectation fails, that is when the list
  // is not empty.
  EXPECT_TRUE(RedLines().empty()) << RedLines().front();
  // A completed update looks completed: a full bar, the new version once, and no word of a
  // missing keyboard while it restarted.
  const auto* bar = qobject_cast<QProgressBar*>(Window().Control(IDC_PROGRESS));
  // The bar's range is the firmware size, 200.
  EXPECT_EQ(bar->maximum(), 200);
  EXPECT_EQ(bar->value(), bar->maximum());
  // The version line may arrive after the controls are enabled again, so the loop is pumped until
  // it appears.
  ASSERT_TRUE(
      PumpUntil([&] { return HasLogLineEndingWith("Device firmware version: 1.0.3\r\n"); }));
  int versionLines = 0;
  for (int row = 0; row < Log().LineCount(); ++row) {
    // Counted, because a repeated version line must fail as surely as a missing one.
    versionLines += Log().LineText(row).ends_with("Device firmware version: 1.0.3\r\n") ? 1 : 0;
    EXPECT_FALSE(
        Log().LineText(row).ends_with("No keyboard found. Check that it is connected by "
                                      "a USB cable (cable mode)."));
  }
  EXPECT_EQ(versionLines, 1);
  EXPECT_TRUE(Window().isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, WholeUpdateTest,
    ::testing::Values(TriggerRow{"UpdateButton", Trigger::UpdateButton},
                      TriggerRow{"EnterInPathBox", Trigger::EnterInPathBox},
                      TriggerRow{"EnterInDeviceList", Trigger::EnterInDeviceList}),
    [](const ::testing::TestParamInfo<TriggerRow>& info) { return std::string(info.param.name); });

TEST_F(QtUpdaterAppTest, UpdateWithoutPathOnlyLogsTheRequest) {
  Start();
  QTest::mouseClick(Window().Control(IDC_UPDATE), Qt::LeftButton);
  // The only line is the request's; nothing else is logged on start with the default simulation.
  ASSERT_EQ(Log().LineCount(), 1);
  // LineText is a byte view, so it is converted with its length rather than read up to a
  // terminator.
  const QString line =
      QString::fromUtf8(Log().LineText(0).data(), static_cast<qsizetype>(Log().LineText(0).size()));
  // Two digits each for hour, minute and second, then two spaces, then the message.
  EXPECT_TRUE(QRegularExpression(
                  QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  Please select firmware file first$"))
                  .match(line)
                  .hasMatch())
      << line.toStdString();
  EXPECT_EQ(Log().LineColour(0), kLogColorDefault);
  EXPECT_FALSE(Session().Running());
  for (const int id : {IDC_UPDATE, IDC_GET_VERSION, IDC_DEVICE_LIST, IDC_BROWSE})
    EXPECT_TRUE(Window().IsControlEnabled(id)) << id;
}

// What the window says at start about the keyboard it cannot list, or finds in its bootloader.
TEST_F(QtUpdaterAppTest, StartSaysWhyTheListIsEmptyOrHowToRecoverABootloader) {
  // Both deny=vendor rows come from the same start: one red advice line and one default-colour
  // summary.
  const struct {
    const char* settings;
    uint32_t colour;
    std::string line;
  } rows[] = {
      {"deny=vendor", kLogColorRed, DeviceAccessAdvice()},
      {"deny=vendor", kLogColorDefault,
       "No keyboard that can be opened was found. " + DeviceAccessCheck()},
      {"mode=bootloader", kLogColorBlue,
       "A keyboard is waiting in its bootloader: choose its firmware file and press Update to "
       "recover it."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.settings);
    // The previous app must go before Start replaces the bus it runs on.
    app_.reset();
    Start(row.settings);
    bool found = false;
    for (int line = 0; line < Log().LineCount(); ++line) {
      if (Log().LineText(line).ends_with(row.line)) {
        found = true;
        EXPECT_EQ(Log().LineColour(line), row.colour);
      }
    }
    EXPECT_TRUE(found) << row.line;
    // Even with no device listed, Update stays enabled.
    EXPECT_TRUE(Window().IsControlEnabled(IDC_UPDATE));
  }
}

TEST_F(QtUpdaterAppTest, BrowseChangesPathAndSettingOnlyWhenConfirmed) {
  Start();
  Window().SetPathText("/old/keep.dfw");

  // A cancelled dialog must leave both the path text and the stored setting unchanged.
  fileDialogAnswer_ = std::nullopt;
  QTest::mouseClick(Window().Control(IDC_BROWSE), Qt::LeftButton);
  EXPECT_EQ(Window().GetPathText(), "/old/keep.dfw");
  EXPECT_EQ(ReadHexPath(SettingsPath()), "");

  // A name with a space and non-ASCII UTF-8 bytes, to check that the path survives unchanged into
  // the field and the settings.
  fileDialogAnswer_ = dir_.File("K75 \xE6\x96\xB0.hex");
  QTest::mouseClick(Window().Control(IDC_BROWSE), Qt::LeftButton);
  EXPECT_EQ(Window().GetPathText(), *fileDialogAnswer_);
  EXPECT_EQ(ReadHexPath(SettingsPath()), *fileDialogAnswer_);

  // The next Browse opens where the chosen file is.
  fileDialogRequests_.clear();
  QTest::mouseClick(Window().Control(IDC_BROWSE), Qt::LeftButton);
  ASSERT_EQ(fileDialogRequests_.size(), 1u);
  EXPECT_FALSE(fileDialogRequests_[0].save);
  // The next dialog opens in the chosen file's folder.
  EXPECT_EQ(fileDialogRequests_[0].initialFolder, Utf8FromPath(dir_.Path()));
}

TEST_F(QtUpdaterAppTest, LogIsCopiedAndSavedAsItShows) {
  Start("version=4.5.6");
  // Two lines for the log: the request without a file, then the device's version.
  QTest::mouseClick(Window().Control(IDC_UPDATE), Qt::LeftButton);  // no file chosen
  QTest::mouseClick(Window().Control(IDC_GET_VERSION), Qt::LeftButton);
  ASSERT_GE(Log().LineCount(), 2);
  std::string shown;
  for (int row = 0; row < Log().LineCount(); ++row) {
    std::string_view line = Log().LineText(row);
    // Each line loses its CR and LF endings and gains a single \n, which is the text expected on
    // the clipboard and in the saved file.
    while (line.ends_with('\n') || line.ends_with('\r'))
      line.remove_suffix(1);
    shown += std::string(line) + "\n";
  }

  // Cleared first, so text left from earlier cannot make the check pass.
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(&Window().LogList(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&Window().LogList(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), shown);

  QGuiApplication::clipboard()->clear();
  Window().CopyLogAction().trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), shown);

  fileDialogAnswer_ = dir_.File("updater log.txt");
  Window().SaveLogAction().trigger();
  ASSERT_EQ(fileDialogRequests_.size(), 1u);
  EXPECT_TRUE(fileDialogRequests_[0].save);
  // The saved file holds the same text that was copied.
  EXPECT_EQ(test::ReadText(*fileDialogAnswer_), shown);
  EXPECT_TRUE(messageBoxes_.empty());

  // A folder as the target cannot be written as a file, so saving must fail and report it in a
  // message box.
  fileDialogAnswer_ = Utf8FromPath(dir_.Path());  // a folder: cannot be replaced by a file
  Window().SaveLogAction().trigger();
  EXPECT_EQ(messageBoxes_,
            std::vector<std::string>{"Could not save the log to " + Utf8FromPath(dir_.Path())});
}

TEST_F(QtUpdaterAppTest, GetVersionButtonLogsTheDevicesVersion) {
  Start("version=4.5.6");
  QTest::mouseClick(Window().Control(IDC_GET_VERSION), Qt::LeftButton);
  EXPECT_TRUE(HasLogLineEndingWith("Device firmware version: 4.5.6\r\n"));
}

// Closing the window while the worker waits in a send to it must neither hang nor crash: the
// send is released, the worker joined, and only then do the widgets go.
TEST_F(QtUpdaterAppTest, ClosingMidUpdateStopsTheWorkerBeforeTheWidgetsGo) {
  // A 2 ms latency keeps the write phase long enough to catch.
  Start("latency-ms=2");
  Window().SetPathText(WriteFirmware("1.0.3", 8192));
  QSignalSpy finished(app_.get(), &QtUpdaterApp::finished);
  QTest::mouseClick(Window().Control(IDC_UPDATE), Qt::LeftButton);
  // Pumps until the worker reports the write stage.
  ASSERT_TRUE(PumpUntil([&] { return Context().state.load() == UpdateState::Write; }));

  // Stop pumping until the worker has queued its next message (and so, for a send, waits).
  const WaitHandle pending = app_->Controller().Link().NotifyHandle();
  ASSERT_TRUE(WaitForAny({&pending, 1}, std::chrono::milliseconds(60000)));

  // Asked whether to close while the firmware is written, the user closes anyway.
  Window().SetYesNoRunner(
      [](const std::string&, DialogView::Answer) { return DialogView::Answer::Yes; });
  Window().close();
  // Closing finishes the app once, and the session and context stop running without completing.
  EXPECT_EQ(finished.count(), 1);
  EXPECT_FALSE(Session().Running());
  EXPECT_FALSE(Context().running.load());
  EXPECT_FALSE(HasLogLineEndingWith(kCompleted));
  // Destroyed here, inside the test, so a hang or crash on destruction is reported against this
  // test.
  app_.reset();
}

TEST_F(QtUpdaterAppTest, FailedNotificationsEndBeforeTheWindowShows) {
  // Built directly so notifications can be made to fail before the app is created.
  bus_ = MakeSimulatedBus(SimulationSettings{}, SystemClock::Instance());
  bus_->SetNotificationsFail(true);
  StartOn(*bus_);
  EXPECT_FALSE(initialised_);
  // The failure reaches the recorded message box and nothing else.
  EXPECT_EQ(messageBoxes_, std::vector<std::string>{"HID inition failed\xEF\xBC\x81"});
  // A failed start never shows the window.
  EXPECT_FALSE(Window().isVisible());
}

}  // namespace
}  // namespace halvane
