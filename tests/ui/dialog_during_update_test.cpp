#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "fake_dialog_view.h"
#include "hid/sim/simulated_bus.h"
#include "messaging/log_line_record.h"
#include "protocol/upgrade_context.h"
#include "raw_firmware.h"
#include "temp_dir.h"
#include "ui/device_list.h"
#include "ui/main_dialog_controller.h"
#include "update_hold.h"

namespace halvane {
namespace {

using test::FakeDialogView;
using test::HoldPointOf;
using test::UpdateDriver;
using test::UpdateHoldPoint;
using namespace std::chrono_literals;

constexpr char kModel[] = "HV-K75";
// Sorts before kModel, so a rebuilt list selects this keyboard while the update runs on the
// other one.
constexpr char kOtherModel[] = "HV-A10";
constexpr char kNewVersion[] = "1.0.3";
constexpr size_t kFirmwareSize = 200;  // 13 blocks
constexpr char kCompleted[] =
    "Update completed, please unpair and re-pair the device if bluetooth is supported";

// The test thread plays the UI thread. Virtual time stands still unless the driver, the test or
// the worker's own sleeps move it, so every hold point is exact.
class DialogDuringUpdateTest : public ::testing::Test {
 protected:
  SimulatedBus::KeyboardId AddKeyboard(SimKeyboardConfig config) {
    return bus_.AddKeyboard(std::move(config));
  }

  void StartDialog() {
    dialog_ = std::make_unique<MainDialogController>(view_, bus_, clock_, dir_.File("setting.ini"));
    ASSERT_TRUE(dialog_->OnInitDialog());
    const std::string firmware = dir_.File("fw.bin");
    test::WriteFile(firmware, test::RawFirmware(kModel, kNewVersion, kFirmwareSize));
    view_.path = firmware;
  }

  CUpgradeContext& Context() { return dialog_->Context(); }

  UpdateSession& Session() { return dialog_->Session(); }

  // The user picks the first item showing `model`.
  void Choose(const std::string& model) {
    const auto it = std::find_if(
        view_.items.begin(), view_.items.end(),
        [&](const std::string& text) { return text.find(model) != std::string::npos; });
    ASSERT_NE(it, view_.items.end()) << model;
    dialog_->OnDeviceSelected(static_cast<int>(it - view_.items.begin()));
  }

  void Pump() {
    dialog_->Link().WaitAndDispatch(1ms);
    dialog_->ProcessHidEvents();
  }

  // The real-time limits only turn a stuck run into a failure instead of a hang.
  [[nodiscard]] bool PumpUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > giveUp)
        return false;
      Pump();
    }
    return true;
  }

  [[nodiscard]] bool DriveToHold(UpdateDriver& driver) {
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < giveUp) {
      Pump();
      if (driver.Turn())
        return true;
      if (!Session().Running())
        return false;  // ended before reaching the point
    }
    return false;
  }

  [[nodiscard]] bool DriveToEnd(UpdateDriver& driver) {
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (Session().Running()) {
      if (std::chrono::steady_clock::now() > giveUp)
        return false;
      Pump();
      (void)driver.Turn();
    }
    dialog_->Link().DispatchPending();
    // A keyboard that restarts after its update comes back meanwhile.
    clock_.Advance(1s);
    Pump();
    return true;
  }

  [[nodiscard]] bool LogHas(const std::string& tail) const {
    return std::any_of(view_.log.begin(), view_.log.end(),
                       [&](const FakeDialogView::LogRow& row) { return row.text.ends_with(tail); });
  }

  [[nodiscard]] std::vector<std::string> RedLines() const {
    std::vector<std::string> lines;
    for (const FakeDialogView::LogRow& row : view_.log) {
      if (row.colour == kLogColorRed)
        lines.push_back(row.text);
    }
    return lines;
  }

  [[nodiscard]] bool ControlsEnabled() const {
    return view_.IsControlEnabled(IDC_UPDATE) && view_.IsControlEnabled(IDC_GET_VERSION) &&
           view_.IsControlEnabled(IDC_DEVICE_LIST);
  }

  // The list shows every listed interface in text order, and the first one is selected.
  void ExpectListFollowsDevices() {
    const CHidManager& manager = Context().hidManager;
    std::vector<std::pair<std::string, HidDeviceEntryPtr>> shown;
    for (const HidDeviceEntryPtr& entry : manager.Entries()) {
      shown.emplace_back(entry->Handle() ? entry->attributes.productString : "", entry);
    }
    std::stable_sort(shown.begin(), shown.end(),
                     [](const auto& a, const auto& b) { return DeviceTextLess(a.first, b.first); });
    std::vector<std::string> texts;
    for (const auto& item : shown)
      texts.push_back(item.first);
    EXPECT_EQ(view_.items, texts);
    EXPECT_EQ(view_.selected, texts.empty() ? -1 : 0);
    EXPECT_EQ(manager.GetSelectedDevice(), shown.empty() ? nullptr : shown.front().second);
  }

  test::TempDir dir_;
  ManualClock clock_{ManualClock::Duration(0)};
  SimulatedBus bus_{clock_};
  FakeDialogView view_;
  std::unique_ptr<MainDialogController> dialog_;
};

class CloseDuringUpdateTest : public DialogDuringUpdateTest,
                              public ::testing::WithParamInterface<UpdateHoldPoint> {};

// The user closes the window while the worker is in each state of an update through the
// bootloader. The close must return with the worker joined, leave the context idle, and free
// every device entry and connection with the dialog (a worker or manager kept alive by mistake
// would hold them).
TEST_P(CloseDuringUpdateTest, ReturnsWithTheWorkerJoinedAndFreesEveryDevice) {
  const auto keyboard = AddKeyboard({});
  StartDialog();
  UpdateDriver driver(bus_, keyboard, clock_, Session(), GetParam());
  dialog_->OnUpdateClicked();
  ASSERT_TRUE(DriveToHold(driver)) << "the update never reached state " << GetParam().state;

  std::vector<std::weak_ptr<HidDeviceEntry>> entries;
  std::vector<std::weak_ptr<HidConnection>> connections;
  for (const HidDeviceEntryPtr& entry : Context().hidManager.Entries()) {
    entries.push_back(entry);
    connections.push_back(entry->Handle());
  }
  ASSERT_FALSE(entries.empty());

  // From the start of the transfer the device holds a partial image: the user is asked first,
  // and keeping the update (the default) keeps the window. Before the transfer it just closes.
  const bool transfer = GetParam().state >= UpdateState::Begin;
  view_.answer = DialogView::Answer::No;
  EXPECT_EQ(dialog_->OnCloseRequested(), !transfer);
  if (transfer) {
    ASSERT_EQ(view_.questions.size(), 1u);
    EXPECT_EQ(view_.questions[0].text,
              "The firmware is being written. Closing now leaves the device in its bootloader "
              "until it is updated again. Close anyway?");
    EXPECT_EQ(view_.questions[0].defaultAnswer, DialogView::Answer::No);
    EXPECT_TRUE(Session().Running());
    view_.answer = DialogView::Answer::Yes;
    EXPECT_TRUE(dialog_->OnCloseRequested());
  } else {
    EXPECT_TRUE(view_.questions.empty());
  }

  test::CloseWhileTimeRuns(clock_, [&] { dialog_->OnDestroy(); });

  const CUpgradeContext& context = Context();
  EXPECT_FALSE(dialog_->Session().Running());
  EXPECT_FALSE(context.running.load());
  EXPECT_EQ(context.state.load(), UpdateState::Idle);
  EXPECT_FALSE(context.image.hasData);
  EXPECT_FALSE(LogHas(kCompleted));

  dialog_.reset();
  for (const auto& entry : entries)
    EXPECT_TRUE(entry.expired());
  for (const auto& connection : connections)
    EXPECT_TRUE(connection.expired());
}

INSTANTIATE_TEST_SUITE_P(States, CloseDuringUpdateTest,
                         ::testing::ValuesIn(test::UpdateHoldPoints()),
                         [](const ::testing::TestParamInfo<UpdateHoldPoint>& info) {
                           return std::string(info.param.name);
                         });

enum class BusChange {
  OtherPlugged,
  OtherPulled,
  OtherReplugged,          // pulled and back before the dialog looks
  OtherBootloaderPlugged,  // another model's keyboard, in its bootloader
  OwnPulled,               // the keyboard being updated
};

struct BusChangeRow {
  const char* name;
  UpdateState during;  // the state the update is held in while the change happens
  BusChange change;
  // nullptr: the update completes; "": it ends without a line; otherwise its one red line holds
  // this text.
  const char* failure;
};

void PrintTo(const BusChangeRow& row, std::ostream* os) {
  *os << row.name;
}

class DevicesDuringUpdateTest : public DialogDuringUpdateTest,
                                public ::testing::WithParamInterface<BusChangeRow> {};

// Keyboards plugged and pulled while an update runs. The keyboard being updated shows two
// interfaces, so its own switch to the bootloader and back also removes and adds an interface
// the update does not use.
TEST_P(DevicesDuringUpdateTest, ListFollowsAndOnlyTheOwnKeyboardEndsTheUpdate) {
  const BusChangeRow& row = GetParam();
  SimKeyboardConfig own;
  own.model = kModel;
  own.hasRawHid = true;
  const auto keyboard = AddKeyboard(own);
  SimKeyboardConfig other;
  other.model = kOtherModel;
  if (row.change == BusChange::OtherBootloaderPlugged)
    other.startStage = SimStage::Bootloader;
  const auto otherKeyboard = AddKeyboard(other);
  if (row.change == BusChange::OtherPlugged || row.change == BusChange::OtherBootloaderPlugged)
    bus_.Unplug(otherKeyboard);
  StartDialog();
  Choose(kModel);

  UpdateDriver driver(bus_, keyboard, clock_, Session(), HoldPointOf(row.during));
  dialog_->OnUpdateClicked();
  ASSERT_TRUE(DriveToHold(driver));

  switch (row.change) {
    case BusChange::OtherPlugged:
    case BusChange::OtherBootloaderPlugged:
      bus_.Replug(otherKeyboard);
      break;
    case BusChange::OtherPulled:
      bus_.Unplug(otherKeyboard);
      break;
    case BusChange::OtherReplugged:
      bus_.Unplug(otherKeyboard);
      bus_.Replug(otherKeyboard);
      break;
    case BusChange::OwnPulled:
      bus_.Unplug(keyboard);
      break;
  }
  Pump();
  ExpectListFollowsDevices();
  if (row.change == BusChange::OtherBootloaderPlugged) {
    // The worker has been told of it before its own keyboard comes back.
    ASSERT_TRUE(PumpUntil([&] { return Session().ArrivalsWaiting() == 0; }));
  }

  driver.Release();
  ASSERT_TRUE(DriveToEnd(driver));
  EXPECT_TRUE(ControlsEnabled());
  ExpectListFollowsDevices();

  if (row.failure == nullptr) {
    EXPECT_TRUE(LogHas(kCompleted));
    EXPECT_EQ(RedLines(), std::vector<std::string>{});
    const SimKeyboardStatus updated = bus_.Status(keyboard);
    EXPECT_EQ(updated.version, kNewVersion);
    EXPECT_EQ(updated.stage, SimStage::Application);
    EXPECT_TRUE(bus_.Status(otherKeyboard).requests.empty());  // never talked to
    return;
  }
  EXPECT_FALSE(LogHas(kCompleted));
  // The ending's own line, which says where and why, follows whatever the worker said.
  std::vector<std::string> red = RedLines();
  ASSERT_FALSE(red.empty());
  EXPECT_NE(red.back().find("The update failed "), std::string::npos) << red.back();
  red.pop_back();
  if (*row.failure == '\0') {
    EXPECT_EQ(red, std::vector<std::string>{});
  } else {
    ASSERT_EQ(red.size(), 1u);
    EXPECT_NE(red[0].find(row.failure), std::string::npos) << red[0];
  }
  if (row.change != BusChange::OwnPulled)
    return;

  // Plugged back in, whichever firmware it was left in, the keyboard takes the next update.
  bus_.Replug(keyboard);
  Pump();
  ExpectListFollowsDevices();
  Choose(kModel);
  view_.log.clear();
  UpdateDriver again(bus_, keyboard, clock_, Session());
  dialog_->OnUpdateClicked();
  ASSERT_TRUE(DriveToEnd(again));
  EXPECT_TRUE(LogHas(kCompleted));
  EXPECT_EQ(bus_.Status(keyboard).version, kNewVersion);
  EXPECT_TRUE(ControlsEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DevicesDuringUpdateTest,
    ::testing::Values(
        BusChangeRow{"OtherPluggedWhileQuerying", UpdateState::Query, BusChange::OtherPlugged,
                     nullptr},
        BusChangeRow{"OtherPluggedWhileWaitingForBootloader", UpdateState::WaitBootloader,
                     BusChange::OtherPlugged, nullptr},
        BusChangeRow{"OtherPulledWhileWaitingForBootloader", UpdateState::WaitBootloader,
                     BusChange::OtherPulled, nullptr},
        BusChangeRow{"OtherRepluggedWhileCheckingDfu", UpdateState::CheckDfu,
                     BusChange::OtherReplugged, nullptr},
        BusChangeRow{"OtherPluggedWhileWriting", UpdateState::Write, BusChange::OtherPlugged,
                     nullptr},
        BusChangeRow{"OtherPulledWhileVerifying", UpdateState::Verify, BusChange::OtherPulled,
                     nullptr},
        // A bootloader in another socket is another keyboard: passed over, never talked to.
        BusChangeRow{"OtherBootloaderPluggedWhileWaitingForBootloader", UpdateState::WaitBootloader,
                     BusChange::OtherBootloaderPlugged, nullptr},
        BusChangeRow{"OwnPulledWhileQuerying", UpdateState::Query, BusChange::OwnPulled, ""},
        BusChangeRow{"OwnPulledWhileWaitingForBootloader", UpdateState::WaitBootloader,
                     BusChange::OwnPulled, "Switch to bootloader timeout"},
        BusChangeRow{"OwnPulledWhileCheckingBootloader", UpdateState::CheckBootloader,
                     BusChange::OwnPulled, "Switch to bootloader timeout"},
        BusChangeRow{"OwnPulledWhileWriting", UpdateState::Write, BusChange::OwnPulled,
                     "Write data failed at byte "}),
    [](const ::testing::TestParamInfo<BusChangeRow>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace halvane
