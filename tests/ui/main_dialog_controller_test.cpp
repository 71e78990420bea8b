#include "ui/main_dialog_controller.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/device_access_advice.h"
#include "base/utf8_path.h"
#include "base/wait_handle.h"
#include "fake_dialog_view.h"
#include "hid/sim/device_commands.h"
#include "hid/sim/simulated_bus.h"
#include "messaging/log_line_record.h"
#include "messaging/window_messages.h"
#include "protocol/upgrade_context.h"
#include "raw_firmware.h"
#include "settings/settings.h"
#include "temp_dir.h"
#include "time_zone.h"

namespace halvane {
namespace {

using test::FakeDialogView;
using test::RawFirmware;
using test::TempDir;
using test::WriteFile;
using namespace std::chrono_literals;

// Long enough that the update writes a few blocks.
constexpr size_t kFirmwareSize = 200;

std::vector<std::string> Texts(const std::vector<FakeDialogView::LogRow>& log) {
  std::vector<std::string> texts;
  for (const auto& row : log)
    texts.push_back(row.text);
  return texts;
}

bool HasRowEndingWith(const FakeDialogView& view, const std::string& text) {
  return std::any_of(view.log.begin(), view.log.end(), [&](const FakeDialogView::LogRow& row) {
    return row.text.size() >= text.size() &&
           row.text.compare(row.text.size() - text.size(), text.size(), text) == 0;
  });
}

// The test thread plays the UI thread: it owns the controller and pumps the link and the bus.
class MainDialogTest : public ::testing::Test {
 protected:
  MainDialogTest() {
    // Local time is part of every time stamp; pin it.
    test::PinLocalTimeToUtc();
  }

  void CreateDialog() {
    dialog_ = std::make_unique<MainDialogController>(view_, bus_, clock_, settingsPath_);
  }
  void CreateAndInit() {
    CreateDialog();
    ASSERT_TRUE(dialog_->OnInitDialog());
  }

  SimulatedBus::KeyboardId AddKeyboard(const std::string& model) {
    SimKeyboardConfig config;
    config.model = model;
    return bus_.AddKeyboard(config);
  }
  SimulatedBus::KeyboardId AddKeyboard(const SimKeyboardConfig& config) {
    return bus_.AddKeyboard(config);
  }

  // Handles what is waiting: the worker's messages and due device events.
  void Pump() {
    dialog_->Link().WaitAndDispatch(1ms);
    dialog_->ProcessHidEvents();
  }
  // Until the worker has ended and its last messages are handled. Bounded in real time only
  // so that a broken worker fails the test instead of hanging it.
  void PumpUntilWorkerEnds() {
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (dialog_->Session().Running()) {
      ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the worker never ended";
      Pump();
    }
    dialog_->Link().DispatchPending();
  }

  std::vector<int> DisabledControls() const {
    std::vector<int> ids;
    for (int id : {IDC_UPDATE, IDC_GET_VERSION, IDC_DEVICE_LIST, IDC_BROWSE, IDC_FIRMWARE_PATH}) {
      if (!view_.IsControlEnabled(id))
        ids.push_back(id);
    }
    return ids;
  }

  TempDir dir_;
  std::string settingsPath_ = dir_.File("setting.ini");
  ManualClock clock_;
  SimulatedBus bus_{clock_};
  FakeDialogView view_;
  std::unique_ptr<MainDialogController> dialog_;
};

TEST_F(MainDialogTest, InitShowsNoteRestoresPathAndSelectsFirstDevice) {
  WriteFile(settingsPath_, "[DFU]\nHexPath=" + std::string(300, 'p') + "\n");
  AddKeyboard("HV-K75");
  CreateAndInit();

  EXPECT_EQ(view_.note, "Note: Please update the keyboard/mouse in cable mode");
  EXPECT_EQ(view_.path, std::string(255, 'p'));
  ASSERT_EQ(view_.items.size(), 1u);
  EXPECT_EQ(view_.selected, 0);
  EXPECT_EQ(dialog_->Context().hidManager.GetSelectedDevice(),
            dialog_->Context().hidManager.Entries().at(0));
  EXPECT_TRUE(view_.log.empty());
}

TEST_F(MainDialogTest, FailedNotificationStartShowsMessageBoxAndEnumeratesNothing) {
  AddKeyboard("HV-K75");
  bus_.SetNotificationsFail(true);
  CreateDialog();

  EXPECT_FALSE(dialog_->OnInitDialog());
  EXPECT_EQ(view_.messageBoxes, std::vector<std::string>{"HID inition failed！"});
  EXPECT_TRUE(view_.items.empty());
  EXPECT_EQ(dialog_->Context().hidManager.deviceCount(), 0);
}

TEST_F(MainDialogTest, WholeUpdateFromTheButtonThroughTheBootloader) {
  const std::string file = dir_.File("fw.bin");
  const std::string image = RawFirmware("HV-K75", "1.0.3", kFirmwareSize);
  WriteFile(file, image);
  const auto keyboard = AddKeyboard("HV-K75");
  CreateAndInit();
  view_.path = file;

  dialog_->OnUpdateClicked();
  EXPECT_FALSE(view_.IsControlEnabled(IDC_UPDATE));
  EXPECT_FALSE(view_.IsControlEnabled(IDC_DEVICE_LIST));
  EXPECT_TRUE(dialog_->Session().Running());

  // Enter while the worker runs reaches the same handler. The worker cannot have ended yet: it
  // waits in its first send until this thread handles it.
  view_.path = dir_.File("other.bin");
  dialog_->OnUpdateClicked();
  EXPECT_EQ(dialog_->Context().firmwarePath, file);

  PumpUntilWorkerEnds();

  EXPECT_TRUE(HasRowEndingWith(view_, "Switching Bootloader..."));
  EXPECT_TRUE(HasRowEndingWith(view_, "Bootloader connected"));  // the arrival was forwarded
  EXPECT_TRUE(HasRowEndingWith(
      view_, "Update completed, please unpair and re-pair the device if bluetooth is supported"))
      << ::testing::PrintToString(Texts(view_.log));
  EXPECT_EQ(view_.progressHigh, image.size());
  // A completed update looks completed: the bar is full, not at the last block's start.
  EXPECT_EQ(view_.progressPosition, view_.progressHigh);
  EXPECT_FALSE(view_.progressFailed);
  EXPECT_TRUE(DisabledControls().empty());

  // The keyboard restarts on virtual time, which nothing moves once the worker has ended.
  clock_.Advance(1s);
  Pump();
  const SimKeyboardStatus status = bus_.Status(keyboard);
  EXPECT_EQ(std::string(status.flash.begin(), status.flash.end()), image);
  EXPECT_EQ(status.stage, SimStage::Application);
  EXPECT_EQ(status.version, "1.0.3");  // running what was flashed
  // The keyboard came back in its new firmware and is the selected item again.
  ASSERT_EQ(dialog_->Context().hidManager.deviceCount(), 1);
  EXPECT_EQ(dialog_->Context().hidManager.GetSelectedDevice(),
            dialog_->Context().hidManager.Entries().at(0));
  // The dialog read the version of the keyboard that came back, as Get Version would.
  ASSERT_FALSE(view_.log.empty());
  EXPECT_NE(view_.log.back().text.find("Device firmware version: 1.0.3"), std::string::npos)
      << ::testing::PrintToString(Texts(view_.log));
  // Once, and with no word of a missing keyboard while it restarted.
  EXPECT_EQ(std::count_if(view_.log.begin(), view_.log.end(),
                          [](const FakeDialogView::LogRow& row) {
                            return row.text.find("Device firmware version: 1.0.3") !=
                                   std::string::npos;
                          }),
            1);
  EXPECT_FALSE(HasRowEndingWith(view_,
                                "No keyboard found. Check that it is connected by a USB "
                                "cable (cable mode)."));
  // Once the update is over, closing asks nothing.
  EXPECT_TRUE(dialog_->OnCloseRequested());
  EXPECT_TRUE(view_.questions.empty());

  // With the worker gone, Enter starts the next update.
  dialog_->OnUpdateClicked();
  EXPECT_TRUE(dialog_->Session().Running());
  PumpUntilWorkerEnds();
}

// A device that does not come back within its time is said to be missing, and gets no version
// read when it does come.
TEST_F(MainDialogTest, ADeviceBackTooLateIsNotAskedForItsVersion) {
  const std::string file = dir_.File("fw.bin");
  WriteFile(file, RawFirmware("HV-K75", "1.0.3", kFirmwareSize));
  SimKeyboardConfig config;
  config.model = "HV-K75";
  config.startStage = SimStage::Bootloader;  // so that only its return takes this long
  config.reattachDelay = 11s;
  AddKeyboard(config);
  CreateAndInit();
  view_.path = file;
  dialog_->OnUpdateClicked();
  PumpUntilWorkerEnds();
  ASSERT_TRUE(HasRowEndingWith(
      view_, "Update completed, please unpair and re-pair the device if bluetooth is supported"));
  const size_t rows = view_.log.size();
  clock_.Advance(12s);
  Pump();
  ASSERT_EQ(dialog_->Context().hidManager.deviceCount(), 1);
  ASSERT_NE(dialog_->Context().hidManager.Entries().at(0)->mode, HidDeviceMode::Bootloader);
  ASSERT_EQ(view_.log.size(), rows + 1) << ::testing::PrintToString(Texts(view_.log));
  EXPECT_TRUE(view_.log.back().text.ends_with(
      "The keyboard has not come back within 10 seconds of its update. Check that it is "
      "connected by a USB cable, then ask for its version again."));
}

// No device event comes to end the wait for a keyboard that stays away: the view's timer does,
// set for the wait's deadline and, when it fires early, again for what is left. The line it
// gives is the only one: the empty list needs no other.
TEST_F(MainDialogTest, TheViewsTimerEndsTheWaitForAKeyboardThatStaysAway) {
  const std::string file = dir_.File("fw.bin");
  WriteFile(file, RawFirmware("HV-K75", "1.0.3", kFirmwareSize));
  SimKeyboardConfig config;
  config.model = "HV-K75";
  config.startStage = SimStage::Bootloader;
  config.reattachDelay = 1h;
  AddKeyboard(config);
  CreateAndInit();
  view_.path = file;
  dialog_->OnUpdateClicked();
  PumpUntilWorkerEnds();
  ASSERT_TRUE(HasRowEndingWith(
      view_, "Update completed, please unpair and re-pair the device if bluetooth is supported"));
  EXPECT_EQ(view_.deviceReturnTimer, 10s);
  const size_t rows = view_.log.size();

  clock_.Advance(4s);
  view_.deviceReturnTimer.reset();
  dialog_->OnDeviceReturnTimer();
  EXPECT_EQ(view_.log.size(), rows);
  EXPECT_EQ(view_.deviceReturnTimer, 6s);

  clock_.Advance(6s);
  view_.deviceReturnTimer.reset();
  dialog_->OnDeviceReturnTimer();
  Pump();
  ASSERT_EQ(view_.log.size(), rows + 1) << ::testing::PrintToString(Texts(view_.log));
  EXPECT_TRUE(view_.log.back().text.ends_with(
      "The keyboard has not come back within 10 seconds of its update. Check that it is "
      "connected by a USB cable, then ask for its version again."));
  EXPECT_FALSE(view_.deviceReturnTimer);
  EXPECT_FALSE(dialog_->Session().AwaitingDevice());
}

// The dialog names a downgrade before the transfer and asks first: Yes writes it, No (the
// default) leaves the keyboard as it was. A keyboard in its bootloader has no version to compare.
TEST_F(MainDialogTest, AnOlderFileIsWrittenOnlyWhenTheUserSaysYes) {
  const struct {
    const char* name;
    SimStage stage;
    DialogView::Answer answer;
    bool asked;
    bool written;
  } rows[] = {
      {"Yes", SimStage::Application, DialogView::Answer::Yes, true, true},
      {"No", SimStage::Application, DialogView::Answer::No, true, false},
      {"Bootloader", SimStage::Bootloader, DialogView::Answer::No, false, true},
  };
  const std::string file = dir_.File("fw.bin");
  WriteFile(file, RawFirmware("HV-K75", "1.0.3", kFirmwareSize));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimKeyboardConfig config;
    config.model = "HV-K75";
    config.version = "1.0.4";
    config.startStage = row.stage;
    const auto keyboard = AddKeyboard(config);
    view_ = FakeDialogView();
    CreateAndInit();
    view_.path = file;
    view_.answer = row.answer;
    dialog_->OnUpdateClicked();
    PumpUntilWorkerEnds();

    ASSERT_EQ(view_.questions.size(), row.asked ? 1u : 0u);
    if (row.asked) {
      EXPECT_EQ(view_.questions[0].text,
                "The file's firmware 1.0.3 is older than the keyboard's 1.0.4. Install the older "
                "firmware anyway?");
      EXPECT_EQ(view_.questions[0].defaultAnswer, DialogView::Answer::No);
      EXPECT_TRUE(
          HasRowEndingWith(view_, "The file's version 1.0.3 is older than the device's 1.0.4"));
    }
    EXPECT_EQ(HasRowEndingWith(view_, "Update started, don't remove USB cable during update"),
              row.written);
    EXPECT_EQ(HasRowEndingWith(view_,
                               "The older firmware was not installed; the keyboard keeps "
                               "its own."),
              !row.written);
    EXPECT_EQ(bus_.Status(keyboard).blockWrites > 0, row.written);
    EXPECT_FALSE(view_.progressFailed);
    dialog_.reset();
    bus_.Unplug(keyboard);
  }
}

TEST_F(MainDialogTest, WorkerThatCannotStartLeavesTheDialogUsable) {
  AddKeyboard("HV-K75");
  CreateAndInit();
  view_.path = dir_.File("fw.bin");
  int attempts = 0;
  dialog_->Session().SetThreadStarter([&](std::thread&, std::function<void()>) {
    ++attempts;
    return false;
  });

  dialog_->OnUpdateClicked();
  dialog_->Link().DispatchPending();  // the busy message and its undoing

  ASSERT_EQ(view_.log.size(), 1u);
  EXPECT_EQ(view_.log[0].colour, kLogColorRed);
  EXPECT_TRUE(DisabledControls().empty());
  EXPECT_FALSE(dialog_->Context().running.load());
  EXPECT_EQ(dialog_->Context().state.load(), UpdateState::Idle);
  EXPECT_FALSE(dialog_->Session().Running());

  dialog_->OnUpdateClicked();  // the next press tries again
  EXPECT_EQ(attempts, 2);
}

SimFaults Denying(SimInterfaceKind interface) {
  SimFaults faults;
  faults.deniedInterfaces = {interface};
  return faults;
}

SimFaults Faulting(const SimCommandFault& fault) {
  SimFaults faults;
  faults.commandFaults = {fault};
  return faults;
}

// Every run that does not complete ends with lines naming what failed and, where the keyboard
// was left in its bootloader, how to finish; the bar shows the failure.
TEST_F(MainDialogTest, FailedUpdatesSayWhatFailedAndWhatToDoNext) {
  const std::string inBootloader =
      "The keyboard is waiting in its bootloader: choose its firmware file and press Update to "
      "finish the update.";
  SimCommandFault muteBootloader = SimCommandFault::Drop(kQueryDeviceInfo);
  muteBootloader.interface = SimInterfaceKind::Bootloader;
  const struct {
    const char* name;
    bool attached;
    SimFaults faults;
    std::vector<std::string> ending;  // lines in a row at the log's end, without time stamps
  } rows[] = {
      {"NoKeyboard",
       false,
       {},
       {"The update did not start: No keyboard found. Check that it is "
        "connected by a USB cable (cable mode)."}},
      {"NoKeyboardThatCanBeOpened",
       true,
       Denying(SimInterfaceKind::Vendor),
       {"The update did not start: No keyboard that can be opened was found. " +
        DeviceAccessCheck()}},
      {"FirstQueryUnanswered",
       true,
       Faulting(SimCommandFault::Drop(kQueryDeviceInfo)),
       {"The update failed before the transfer began (reading the file or checking the device): "
        "the device did not answer in time."}},
      {"PulledWhileWriting",
       true,
       Faulting(SimCommandFault::Of(SimReplyFault::Pull, kWriteBlock).Nth(3)),
       {"Write data failed at byte 32, 0x20",
        "The update failed while writing data: the keyboard was disconnected while writing.",
        inBootloader}},
      {"BootloaderDenied",
       true,
       Denying(SimInterfaceKind::Bootloader),
       {"Switching Bootloader...", DeviceAccessAdvice(), "The bootloader cannot be opened",
        inBootloader}},
      {"BootloaderMute",
       true,
       Faulting(muteBootloader),
       {"Switch to bootloader timeout",
        "The update failed while checking the bootloader: the bootloader appeared but did not "
        "answer.",
        inBootloader}},
  };
  const std::string file = dir_.File("fw.bin");
  WriteFile(file, RawFirmware("HV-K75", "1.0.3", kFirmwareSize));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<SimulatedBus::KeyboardId> keyboard;
    if (row.attached) {
      SimKeyboardConfig config;
      config.faults = row.faults;
      keyboard = AddKeyboard(config);
    }
    view_ = FakeDialogView();
    CreateAndInit();
    view_.path = file;
    dialog_->OnUpdateClicked();
    PumpUntilWorkerEnds();

    std::vector<std::string> texts;
    for (const FakeDialogView::LogRow& row : view_.log)
      texts.push_back(row.text.substr(row.text.find("  ") + 2));
    // A keyboard that is gone also leaves the empty list's line after these.
    EXPECT_NE(std::search(texts.begin(), texts.end(), row.ending.begin(), row.ending.end()),
              texts.end())
        << ::testing::PrintToString(texts);
    EXPECT_TRUE(view_.progressFailed);
    EXPECT_TRUE(DisabledControls().empty());
    dialog_.reset();
    if (keyboard)
      bus_.Unplug(*keyboard);
  }
}

// Get Version never ends in silence: no keyboard, or one that does not answer, gets a line.
TEST_F(MainDialogTest, GetVersionSaysWhatFailed) {
  const struct {
    const char* name;
    bool attached;
    std::vector<std::string> lines;  // without their time stamps
  } rows[] = {
      {"NoKeyboard",
       false,
       {"Get Version: No keyboard found. Check that it is connected by a USB cable (cable "
        "mode)."}},
      {"NoAnswer",
       true,
       {"Device firmware version: \r\n",
        "Get Version: the device did not answer in time. Check that the keyboard is connected "
        "by a USB cable."}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<SimulatedBus::KeyboardId> keyboard;
    if (row.attached) {
      SimKeyboardConfig config;
      config.faults.commandFaults = {SimCommandFault::Drop(kQueryDeviceInfo)};
      keyboard = AddKeyboard(config);
    }
    view_ = FakeDialogView();
    CreateAndInit();
    view_.log.clear();
    dialog_->OnGetVersion();
    dialog_->Link().DispatchPending();
    std::vector<std::string> texts;
    for (const FakeDialogView::LogRow& line : view_.log)
      texts.push_back(line.text.substr(line.text.find("  ") + 2));
    EXPECT_EQ(texts, row.lines);
    dialog_.reset();
    if (keyboard)
      bus_.Unplug(*keyboard);
  }
}

TEST_F(MainDialogTest, UpdateWithEmptyPathLogsOneLineAndChangesNothingElse) {
  AddKeyboard("HV-K75");
  CreateAndInit();
  view_.path.clear();
  dialog_->Context().firmwarePath = "previous.bin";

  dialog_->OnUpdateClicked();

  ASSERT_EQ(view_.log.size(), 1u);
  EXPECT_EQ(view_.log[0].text, "13:46:40  Please select firmware file first");
  EXPECT_EQ(view_.log[0].colour, kLogColorDefault);
  EXPECT_TRUE(DisabledControls().empty());
  EXPECT_EQ(dialog_->Link().DispatchPending(), 0u);  // no busy message
  EXPECT_EQ(dialog_->Context().state.load(), UpdateState::Idle);
  EXPECT_FALSE(dialog_->Context().running.load());
  EXPECT_FALSE(dialog_->Session().Running());
  EXPECT_EQ(dialog_->Context().firmwarePath, "previous.bin");
}

TEST_F(MainDialogTest, DeviceListIsSortedByTextAndSelectsTheFirst) {
  AddKeyboard("Bravo");
  AddKeyboard("alpha");  // letter case does not decide the order
  CreateAndInit();

  ASSERT_EQ(view_.items.size(), 2u);
  // The emulated product strings share their first word; the model decides.
  EXPECT_NE(view_.items[0].find("alpha"), std::string::npos) << view_.items[0];
  EXPECT_NE(view_.items[1].find("Bravo"), std::string::npos) << view_.items[1];
  EXPECT_EQ(view_.selected, 0);
  const auto& entries = dialog_->Context().hidManager.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(dialog_->Context().hidManager.GetSelectedDevice(), entries[1]);  // added second
  // Each item carries its own device's path, for the view to show where the name is not enough.
  EXPECT_EQ(view_.tooltips,
            (std::vector<std::string>{entries[1]->devicePath, entries[0]->devicePath}));

  dialog_->OnDeviceSelected(1);
  EXPECT_EQ(dialog_->Context().hidManager.GetSelectedDevice(), entries[0]);
}

TEST_F(MainDialogTest, ArrivalAndRemovalResetTheSelectionToTheFirstItem) {
  const auto a = AddKeyboard("Alpha");
  AddKeyboard("Bravo");
  const auto c = AddKeyboard("Charlie");
  CreateAndInit();
  auto& manager = dialog_->Context().hidManager;
  const auto entryOf = [&](const std::string& model) -> HidDeviceEntryPtr {
    for (const HidDeviceEntryPtr& entry : manager.Entries()) {
      if (entry->attributes.productString.find(model) != std::string::npos)
        return entry;
    }
    return nullptr;
  };

  struct Step {
    const char* name;
    std::function<void()> act;
    size_t items;
    const char* selected;  // model of the keyboard that must be selected
  };
  const std::vector<Step> steps = {
      {"removal", [&] { bus_.Unplug(c); }, 2, "Alpha"},
      {"arrival", [&] { bus_.Replug(c); }, 3, "Alpha"},
      {"removal of the first", [&] { bus_.Unplug(a); }, 2, "Bravo"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    dialog_->OnDeviceSelected(static_cast<int>(view_.items.size()) - 1);  // the user's pick
    step.act();
    Pump();
    EXPECT_EQ(view_.items.size(), step.items);
    EXPECT_EQ(view_.selected, 0);
    EXPECT_EQ(manager.GetSelectedDevice(), entryOf(step.selected));
  }
}

TEST_F(MainDialogTest, NoDeviceLeftMeansNoSelection) {
  const auto only = AddKeyboard("HV-K75");
  CreateAndInit();
  ASSERT_NE(dialog_->Context().hidManager.GetSelectedDevice(), nullptr);

  bus_.Unplug(only);
  Pump();

  EXPECT_TRUE(view_.items.empty());
  EXPECT_EQ(view_.selected, -1);
  EXPECT_EQ(dialog_->Context().hidManager.GetSelectedDevice(), nullptr);
}

// ---- what the dialog says about the device list ----

struct ListNoteCase {
  std::string name;
  std::optional<SimKeyboardConfig> keyboard;            // attached at start
  std::vector<std::pair<uint32_t, std::string>> lines;  // colour, start of the text
};

SimKeyboardConfig KeyboardWith(SimStage stage, std::vector<SimInterfaceKind> denied) {
  SimKeyboardConfig config;
  config.startStage = stage;
  config.faults.deniedInterfaces = std::move(denied);
  return config;
}

class ListNoteTest : public MainDialogTest, public ::testing::WithParamInterface<ListNoteCase> {};

TEST_P(ListNoteTest, StartSaysWhatTheListCannotShow) {
  if (GetParam().keyboard)
    bus_.AddKeyboard(*GetParam().keyboard);
  CreateAndInit();
  std::vector<std::pair<uint32_t, std::string>> lines;
  for (const FakeDialogView::LogRow& row : view_.log)
    lines.emplace_back(row.colour, row.text.substr(10));  // past "HH:MM:SS  "
  ASSERT_EQ(lines.size(), GetParam().lines.size()) << ::testing::PrintToString(Texts(view_.log));
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].first, GetParam().lines[i].first);
    EXPECT_EQ(lines[i].second.rfind(GetParam().lines[i].second, 0), 0u) << lines[i].second;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Start, ListNoteTest,
    ::testing::Values(
        ListNoteCase{"Listed", SimKeyboardConfig{}, {}},
        ListNoteCase{"Nothing", std::nullopt, {{kLogColorDefault, "No keyboard found. Check"}}},
        ListNoteCase{"Refused",
                     KeyboardWith(SimStage::Application, {SimInterfaceKind::Vendor}),
                     {{kLogColorRed, DeviceAccessAdvice()},
                      {kLogColorDefault,
                       "No keyboard that can be opened was found. " + DeviceAccessCheck()}}},
        ListNoteCase{"WaitingInItsBootloader",
                     KeyboardWith(SimStage::Bootloader, {}),
                     {{kLogColorBlue,
                       "A keyboard is waiting in its bootloader: choose its firmware file and "
                       "press Update to recover it."}}}),
    [](const ::testing::TestParamInfo<ListNoteCase>& info) { return info.param.name; });

// One line each time the list becomes empty outside an update, none while it holds a device;
// a refused arrival says how to grant access.
TEST_F(MainDialogTest, EmptyListAndRefusedArrivalEachGetOneLine) {
  const auto keyboard = AddKeyboard("HV-K75");
  CreateAndInit();
  EXPECT_TRUE(view_.log.empty());

  bus_.Unplug(keyboard);
  Pump();
  Pump();
  ASSERT_EQ(view_.log.size(), 1u);
  EXPECT_TRUE(HasRowEndingWith(view_, "Check that it is connected by a USB cable (cable mode)."));

  SimKeyboardConfig refused;
  refused.faults.deniedInterfaces = {SimInterfaceKind::Vendor};
  bus_.AddKeyboard(refused);  // attached without an event: the walk of an arrival finds it
  dialog_->Context().hidManager.AddDevice(bus_.PathOf(1, SimInterfaceKind::Vendor));
  Pump();
  ASSERT_EQ(view_.log.size(), 2u) << ::testing::PrintToString(Texts(view_.log));
  EXPECT_EQ(view_.log[1].colour, kLogColorRed);
  EXPECT_TRUE(HasRowEndingWith(view_, DeviceAccessAdvice()));
}

// The bootloader the update waits for is there but refused: the user learns why before the
// run ends with the switch timeout.
TEST_F(MainDialogTest, RefusedBootloaderDuringTheUpdateIsSaid) {
  const std::string file = dir_.File("fw.bin");
  WriteFile(file, RawFirmware("HV-K75", "1.0.3", kFirmwareSize));
  bus_.AddKeyboard(KeyboardWith(SimStage::Application, {SimInterfaceKind::Bootloader}));
  CreateAndInit();
  view_.path = file;

  dialog_->OnUpdateClicked();
  PumpUntilWorkerEnds();

  const std::vector<std::string> texts = Texts(view_.log);
  const auto advice = std::find_if(texts.begin(), texts.end(), [](const std::string& text) {
    return text.find(DeviceAccessAdvice()) != std::string::npos;
  });
  // The run ends as the refusal comes, not at the deadline of the wait.
  const auto timeout = std::find_if(texts.begin(), texts.end(), [](const std::string& text) {
    return text.find("The bootloader cannot be opened") != std::string::npos;
  });
  ASSERT_NE(advice, texts.end()) << ::testing::PrintToString(texts);
  ASSERT_NE(timeout, texts.end()) << ::testing::PrintToString(texts);
  EXPECT_LT(advice, timeout);
  EXPECT_EQ(view_.log[static_cast<size_t>(advice - texts.begin())].colour, kLogColorRed);
  EXPECT_TRUE(DisabledControls().empty());
}

TEST_F(MainDialogTest, ArrivalBeforeAnyUpdateGoesToNoWorker) {
  const auto keyboard = AddKeyboard("HV-K75");
  CreateAndInit();

  bus_.Unplug(keyboard);
  Pump();
  bus_.Replug(keyboard);
  Pump();

  EXPECT_EQ(view_.items.size(), 1u);
  EXPECT_EQ(dialog_->Session().ArrivalsForwarded(), 0u);
}

TEST_F(MainDialogTest, UpgradeStateEnablesOnlyOnZeroAndDisablesOnlyOnOne) {
  CreateAndInit();
  const std::vector<int> busy = {IDC_UPDATE, IDC_GET_VERSION, IDC_DEVICE_LIST};
  struct Row {
    uint64_t wParam;
    std::vector<int> disabledAfter;
  };
  // Each row starts from what the one before left.
  const std::vector<Row> rows = {
      {5, {}}, {1, busy}, {5, busy}, {10, busy}, {0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.wParam);
    dialog_->HandleMessage(WM_UPGRADE_STATE, row.wParam, 0, {});
    EXPECT_EQ(DisabledControls(), row.disabledAfter);
  }
}

TEST_F(MainDialogTest, UpgradeProgressSetsRangeAndPosition) {
  CreateAndInit();
  struct Row {
    uint64_t wParam;
    int64_t lParam;
    std::optional<uint32_t> high;
    std::optional<uint32_t> position;
  };
  const std::vector<Row> rows = {
      {0, 1000, 1000, 0},
      {1, 480, 1000, 480},
      {2, 7, 1000, 480},  // not a progress command
      {0, 64, 64, 0},     // a new range starts over
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.wParam << "/" << row.lParam);
    dialog_->HandleMessage(WM_UPGRADE_PROGRESS, row.wParam, row.lParam, {});
    EXPECT_EQ(view_.progressHigh, row.high);
    EXPECT_EQ(view_.progressPosition, row.position);
  }
}

TEST_F(MainDialogTest, CopyDataAppendsTheTextAsItIs) {
  CreateAndInit();
  struct Row {
    const char* name;
    std::vector<uint8_t> record;
    std::optional<FakeDialogView::LogRow> row;
  };
  const std::vector<Row> rows = {
      {"time-stamped", MakeLogLineRecord(1, kLogColorRed, u"RETRY 1 at offset: 10 \r\n"),
       FakeDialogView::LogRow{"13:46:40  RETRY 1 at offset: 10 \r\n", kLogColorRed}},
      {"any non-zero kind is time-stamped", MakeLogLineRecord(2, 0, u"x"),
       FakeDialogView::LogRow{"13:46:40  x", 0}},
      {"no time stamp", MakeLogLineRecord(0, kLogColorBlue, u"Bootloader model: é"),
       FakeDialogView::LogRow{"Bootloader model: é", kLogColorBlue}},
      {"percent signs are text", MakeLogLineRecord(0, 0, u"100% %s %n"),
       FakeDialogView::LogRow{"100% %s %n", 0}},
      {"shorter than its fixed part", std::vector<uint8_t>(9, 0), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    view_.log.clear();
    dialog_->HandleMessage(kCopyDataMessage, 0, static_cast<int64_t>(kLogRecordDataTag),
                           row.record);
    if (!row.row) {
      EXPECT_TRUE(view_.log.empty());
      continue;
    }
    ASSERT_EQ(view_.log.size(), 1u);
    EXPECT_EQ(view_.log[0].text, row.row->text);
    EXPECT_EQ(view_.log[0].colour, row.row->colour);
  }
}

TEST_F(MainDialogTest, BrowseStoresOnlyAConfirmedChoice) {
  struct Row {
    const char* name;
    std::optional<std::string> answer;
  };
  const std::vector<Row> rows = {
      {"cancelled", std::nullopt},
      {"confirmed", "/home/user/firmware/K75 v1.0.3.txt"},
  };
  AddKeyboard("HV-K75");  // no line about an empty list
  CreateAndInit();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(settingsPath_);
    view_.fileDialogCalls.clear();
    view_.path = "typed.dfw";
    view_.fileDialogAnswers.push_back(row.answer);

    dialog_->OnBrowseClicked();

    ASSERT_EQ(view_.fileDialogCalls.size(), 1u);
    const auto& call = view_.fileDialogCalls[0];
    EXPECT_EQ(call.defaultExtension, "dfw");
    ASSERT_EQ(call.filters.size(), 4u);
    EXPECT_EQ(call.filters[0].text, "Dravento Firmware Files(*.dfw)");
    EXPECT_EQ(call.filters[0].pattern, "*.dfw");
    EXPECT_EQ(call.filters[1].text, "Intel Hex Files(*.hex)");
    EXPECT_EQ(call.filters[1].pattern, "*.hex");
    EXPECT_EQ(call.filters[2].text, "Bin Files(*.bin)");
    EXPECT_EQ(call.filters[2].pattern, "*.bin");
    EXPECT_EQ(call.filters[3].text, "All Files(*.*)");
    EXPECT_EQ(call.filters[3].pattern, "*.*");

    if (row.answer) {
      EXPECT_EQ(view_.path, *row.answer);
      EXPECT_EQ(ReadHexPath(settingsPath_), *row.answer);
    } else {
      EXPECT_EQ(view_.path, "typed.dfw");
      EXPECT_FALSE(std::filesystem::exists(settingsPath_));
    }
    EXPECT_TRUE(view_.log.empty());  // Browse never looks into the file
  }
}

TEST_F(MainDialogTest, BrowseOpensInTheFolderOfTheRememberedFile) {
  const std::string folder = dir_.File("firmware");
  std::filesystem::create_directory(PathFromUtf8(folder));
  struct Row {
    const char* name;
    std::string pathBox;
    std::string stored;  // HexPath in the settings file
    std::string initialFolder;
  };
  const std::vector<Row> rows = {
      {"the file in the path box", folder + "/K75 \xE6\x96\xB0.dfw", "", folder},
      {"the box wins over the stored file", folder + "/a.dfw", dir_.File("b.dfw"), folder},
      {"an empty box falls back to the stored file", "", folder + "/b.hex", folder},
      {"a folder that is gone", dir_.File("gone") + "/a.dfw", "", ""},
      {"a bare file name", "typed.dfw", "", ""},
      {"nothing remembered", "", "", ""},
  };
  CreateAndInit();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(WriteHexPath(settingsPath_, row.stored));
    view_.path = row.pathBox;
    view_.fileDialogCalls.clear();

    dialog_->OnBrowseClicked();

    ASSERT_EQ(view_.fileDialogCalls.size(), 1u);
    EXPECT_EQ(view_.fileDialogCalls[0].initialFolderOrName, row.initialFolder);
  }
}

TEST_F(MainDialogTest, CopyLogTakesEveryLineOrTheSelectedRowsAsShown) {
  AddKeyboard("HV-K75");  // no line about an empty list
  CreateAndInit();
  dialog_->AppendLogLine(kLogColorDefault, "Please select firmware file first");
  dialog_->HandleMessage(kCopyDataMessage, 0, static_cast<int64_t>(kLogRecordDataTag),
                         MakeLogLineRecord(1, kLogColorRed, u"RETRY 1 at offset: 10 \r\n"));
  dialog_->AppendLogLineNoTime(kLogColorBlue, "Bootloader model: \xC3\xA9");
  const std::vector<std::string> lines = {"13:46:40  Please select firmware file first",
                                          "13:46:40  RETRY 1 at offset: 10 ",
                                          "Bootloader model: \xC3\xA9"};

  dialog_->OnCopyLog();
  EXPECT_EQ(view_.clipboard, lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n");

  struct Row {
    const char* name;
    std::vector<int> selected;
    std::string clipboard;
  };
  const std::vector<Row> rows = {
      {"first and last", {0, 2}, lines[0] + "\n" + lines[2] + "\n"},
      {"every row (Ctrl+A)", {0, 1, 2}, lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n"},
      {"a row the log does not have", {1, 3}, lines[1] + "\n"},
      {"nothing selected leaves the clipboard alone", {}, "before"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    view_.clipboard = "before";
    view_.selectedLogRows = row.selected;
    dialog_->OnCopyLogRows();
    EXPECT_EQ(view_.clipboard, row.clipboard);
  }
}

TEST_F(MainDialogTest, SaveLogWritesOneLinePerEntryOrSaysItCouldNot) {
  AddKeyboard("HV-K75");  // no line about an empty list
  CreateAndInit();
  dialog_->AppendLogLine(kLogColorDefault, "Please select firmware file first");
  dialog_->AppendLogLineNoTime(kLogColorRed, "first\nsecond\r\n");  // one entry, one line
  const std::string saved = "13:46:40  Please select firmware file first\nfirst second\n";
  const std::string folderInTheWay = dir_.File("log folder");
  std::filesystem::create_directory(PathFromUtf8(folderInTheWay));
  WriteFile(dir_.File("old.txt"), "an older log\n");

  struct Row {
    const char* name;
    std::optional<std::string> answer;   // nullopt: cancelled
    std::optional<std::string> content;  // of the answer afterwards
    std::vector<std::string> messageBoxes;
  };
  const std::vector<Row> rows = {
      {"cancelled", std::nullopt, std::nullopt, {}},
      {"a new file", dir_.File("log \xE6\x96\xB0.txt"), saved, {}},
      {"an existing file is replaced", dir_.File("old.txt"), saved, {}},
      {"a folder of that name",
       folderInTheWay,
       std::nullopt,
       {"Could not save the log to " + folderInTheWay}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    view_.saveDialogCalls.clear();
    view_.messageBoxes.clear();
    view_.fileDialogAnswers.push_back(row.answer);

    dialog_->OnSaveLog();

    ASSERT_EQ(view_.saveDialogCalls.size(), 1u);
    const auto& call = view_.saveDialogCalls[0];
    ASSERT_EQ(call.filters.size(), 2u);
    EXPECT_EQ(call.filters[0].text, "Text Files(*.txt)");
    EXPECT_EQ(call.filters[0].pattern, "*.txt");
    EXPECT_EQ(call.filters[1].pattern, "*.*");
    EXPECT_EQ(call.defaultExtension, "txt");
    EXPECT_EQ(call.initialFolderOrName, "halvane-updater-log-19700112-134640.txt");
    if (row.content) {
      EXPECT_EQ(test::ReadText(*row.answer), *row.content);
    }
    EXPECT_EQ(view_.messageBoxes, row.messageBoxes);
  }
  EXPECT_TRUE(std::filesystem::is_directory(PathFromUtf8(folderInTheWay)));
  EXPECT_EQ(view_.log.size(), 2u);  // saving adds nothing to the log
}

TEST_F(MainDialogTest, GetVersionLogsTheSelectedDevicesVersion) {
  SimKeyboardConfig config;
  config.version = "2.4.1";
  bus_.AddKeyboard(config);
  CreateAndInit();

  dialog_->OnGetVersion();

  ASSERT_FALSE(view_.log.empty());
  EXPECT_EQ(view_.log[0].text, "13:46:40  Device firmware version: 2.4.1\r\n");
}

TEST_F(MainDialogTest, ClosingWhileTheWorkerWaitsInASendReturns) {
  const std::string file = dir_.File("fw.bin");
  WriteFile(file, RawFirmware("HV-K75", "1.0.3", kFirmwareSize) + std::string(4000, '\x11'));
  // Block positions are posted, so during the transfer the worker waits in a send only for a
  // log line: here the warning before it resends the third block, whose reply never comes.
  WriteFile(settingsPath_, "[Debug]\r\nShowRetryWarning=1\r\n");
  SimKeyboardConfig config;
  config.hasVendor = false;
  config.hasRawHid = true;  // updates in place: straight to the block writes
  config.faults.commandFaults = {SimCommandFault::Drop(kWriteBlock).Nth(3)};
  // The keyboard holds the worker at the third block until everything it queued before has
  // been handled, so that the next message to wake the window is that warning.
  std::atomic<bool> atThirdBlock{false};
  std::promise<void> drained;
  std::shared_future<void> drainedFuture = drained.get_future().share();
  uint32_t blocksReceived = 0;  // the worker's thread only
  config.faults.onRequest = [&](std::span<const uint8_t> payload) {
    if (payload[0] != kWriteBlock || ++blocksReceived != 3)
      return;
    atThirdBlock.store(true);
    drainedFuture.wait_for(60s);
  };
  const auto keyboard = bus_.AddKeyboard(config);
  CreateAndInit();
  view_.path = file;

  dialog_->OnUpdateClicked();
  // Only the link is pumped meanwhile: the keyboard's hook holds the bus.
  const auto giveUp = std::chrono::steady_clock::now() + 60s;
  while (!atThirdBlock.load()) {
    ASSERT_LT(std::chrono::steady_clock::now(), giveUp);
    dialog_->Link().WaitAndDispatch(1ms);
  }
  dialog_->Link().DispatchPending();
  drained.set_value();
  // Wait (without handling it) until the worker has queued the warning and blocks in its send.
  const WaitHandle ready = dialog_->Link().NotifyHandle();
  ASSERT_TRUE(WaitForAny({&ready, 1}, 60s));
  const uint32_t writesBeforeClose = bus_.Status(keyboard).blockWrites;
  EXPECT_EQ(writesBeforeClose, 3u);

  dialog_.reset();

  // The update stops where it was: at most the block in flight as the close came is written.
  EXPECT_LE(bus_.Status(keyboard).blockWrites, writesBeforeClose + 1);
  EXPECT_FALSE(bus_.Status(keyboard).verified);
}

}  // namespace
}  // namespace halvane
