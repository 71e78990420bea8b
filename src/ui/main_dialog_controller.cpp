#include "ui/main_dialog_controller.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>

#include "base/code_page.h"
#include "base/device_access_advice.h"
#include "base/local_time.h"
#include "base/replace_file.h"
#include "base/utf8_path.h"
#include "messaging/log_line_record.h"
#include "messaging/window_messages.h"
#include "protocol/get_version.h"
#include "protocol/update_outcome_text.h"
#include "settings/settings.h"

namespace halvane {

namespace {

// The path box and a device list item hold at most this many UTF-16 units (a 256-unit buffer
// with its terminator).
constexpr size_t kTextLimit = 255;

constexpr const char* kCloseDuringTransferQuestion =
    "The firmware is being written. Closing now leaves the device in its bootloader until it is "
    "updated again. Close anyway?";

std::string FormatTimeStamp(int64_t calendarSeconds) {
  const std::optional<std::tm> local = ToLocalTime(calendarSeconds);
  if (!local)
    return {};
  char buffer[128];
  const size_t n = std::strftime(buffer, sizeof buffer, "%H:%M:%S  ", &*local);
  return std::string(buffer, n);
}

}  // namespace

MainDialogController::MainDialogController(DialogView& view, HidBackend& backend, Clock& clock,
                                           std::string settingsPath)
    : view_(view),
      settingsPath_(std::move(settingsPath)),
      link_(this),
      context_(backend, clock, LoadSettings(settingsPath_)),
      session_(context_, link_, this) {
  // The user decides about a downgrade, as the tool's --allow-older does for scripts.
  context_.olderFirmware = CUpgradeContext::OlderFirmware::Ask;
}

MainDialogController::~MainDialogController() {
  OnDestroy();
}

bool MainDialogController::OnInitDialog() {
  view_.SetNoteText("Note: Please update the keyboard/mouse in cable mode");
  view_.SetPathText(TruncateToUtf16Units(ReadHexPath(settingsPath_), kTextLimit));
  if (!context_.hidManager.Initialize(&session_)) {
    view_.ShowMessageBox("HID inition failed！");
    return false;
  }
  // Every entry added here comes back through OnDeviceArrived on this thread, so the list is
  // complete, with its first item selected, when this returns.
  context_.hidManager.EnumerateDevices();
  ShowDeviceNotes();
  for (const HidDeviceEntryPtr& entry : context_.hidManager.Entries()) {
    if (entry->mode == HidDeviceMode::Bootloader) {
      AppendLogLine(kLogColorBlue,
                    "A keyboard is waiting in its bootloader: choose its firmware file and "
                    "press Update to recover it.");
      break;
    }
  }
  return true;
}

void MainDialogController::ProcessHidEvents() {
  context_.hidManager.ProcessEvents();
  ShowDeviceNotes();
}

void MainDialogController::OnDeviceReturnTimer() {
  if (destroyed_)
    return;
  // A keyboard that has not come back has been given its line: the empty list needs no other.
  if (session_.CheckDeviceReturn()) {
    emptyNoteShown_ = true;
    return;
  }
  // A timer may fire a little early, and the session's clock need not be the timer's: until
  // the wait has ended, there is a timer for what is left of it.
  ArmDeviceReturnTimer();
}

void MainDialogController::ArmDeviceReturnTimer() {
  const std::optional<Clock::TimePoint> deadline = session_.DeviceReturnDeadline();
  if (!deadline)
    return;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - context_.clock.Now());
  view_.StartDeviceReturnTimer(std::max(left, std::chrono::milliseconds(0)));
}

void MainDialogController::ShowDeviceNotes() {
  if (denialToShow_) {
    denialToShow_ = false;
    AppendLogLine(kLogColorRed, DeviceAccessAdvice());
  }
  if (!deviceItems_.empty()) {
    emptyNoteShown_ = false;
    return;
  }
  // A keyboard that is switching to its bootloader, or restarting after its update, leaves the
  // list for a moment: not worth a line. The end of the update and of the wait look again, so
  // the line also never comes between a failed run's last line and its ending.
  if (emptyNoteShown_ || context_.running.load() || session_.WorkerEndPending() ||
      session_.AwaitingDevice()) {
    return;
  }
  emptyNoteShown_ = true;
  AppendLogLine(kLogColorDefault, NoKeyboardText());
}

std::string MainDialogController::NoKeyboardText() const {
  return context_.hidManager.AnyOpenDenied()
             ? "No keyboard that can be opened was found. " + DeviceAccessCheck()
             : std::string(
                   "No keyboard found. Check that it is connected by a USB cable (cable "
                   "mode).");
}

void MainDialogController::OnUpdateClicked() {
  const std::string path = view_.GetPathText();
  if (path.empty()) {
    AppendLogLine(kLogColorDefault, "Please select firmware file first");
    return;
  }
  switch (session_.Start(path)) {
    case UpdateSession::StartResult::Started:
      break;
    case UpdateSession::StartResult::Busy:
      // Only reachable through Enter while an update runs: the running worker is left alone.
      return;
    case UpdateSession::StartResult::NoThread:
      AppendLogLine(kLogColorRed, "Failed to start the update");
      return;
  }
  view_.SetProgressFailed(false);
  view_.SetControlEnabled(IDC_UPDATE, false);
  view_.SetControlEnabled(IDC_DEVICE_LIST, false);
}

void MainDialogController::OnBrowseClicked() {
  static const std::vector<FileFilter> kFilters = {
      {"Dravento Firmware Files(*.dfw)", "*.dfw"},
      {"Intel Hex Files(*.hex)", "*.hex"},
      {"Bin Files(*.bin)", "*.bin"},
      {"All Files(*.*)", "*.*"},
  };
  const std::optional<std::string> chosen = view_.AskOpenFileName(kFilters, "dfw", BrowseFolder());
  if (!chosen)
    return;
  view_.SetPathText(*chosen);
  // What the box holds now is stored, as the user would see it. A failed write only loses the
  // path for the next start, so it is not worth an error.
  (void)WriteHexPath(settingsPath_, view_.GetPathText());
}

std::string MainDialogController::BrowseFolder() const {
  std::string file = view_.GetPathText();
  if (file.empty())
    file = ReadHexPath(settingsPath_);
  if (file.empty())
    return {};
  const std::filesystem::path folder = PathFromUtf8(file).parent_path();
  // A folder that is gone (or a bare file name) leaves the choice to the toolkit, which
  // otherwise would show an empty list or complain.
  std::error_code error;
  if (folder.empty() || !std::filesystem::is_directory(folder, error))
    return {};
  return Utf8FromPath(folder);
}

void MainDialogController::OnCopyLog() {
  view_.SetClipboardText(log_.All());
}

void MainDialogController::OnCopyLogRows() {
  const std::vector<int> rows = view_.SelectedLogRows();
  // Nothing selected copies nothing rather than emptying what the clipboard held.
  if (rows.empty())
    return;
  view_.SetClipboardText(log_.Rows(rows));
}

void MainDialogController::OnSaveLog() {
  static const std::vector<FileFilter> kFilters = {
      {"Text Files(*.txt)", "*.txt"},
      {"All Files(*.*)", "*.*"},
  };
  std::string suggested = "halvane-updater-log";
  if (const std::optional<std::tm> now = ToLocalTime(context_.clock.CalendarSeconds())) {
    char stamp[32];
    const size_t n = std::strftime(stamp, sizeof stamp, "-%Y%m%d-%H%M%S", &*now);
    suggested.append(stamp, n);
  }
  suggested += ".txt";
  const std::optional<std::string> chosen = view_.AskSaveFileName(kFilters, "txt", suggested);
  if (!chosen)
    return;
  if (!ReplaceFileContents(*chosen, log_.All()))
    view_.ShowMessageBox("Could not save the log to " + *chosen);
}

void MainDialogController::OnGetVersion() {
  // The version is in the log; what failed gets a line of its own, so that no press of the
  // button looks like nothing happened.
  const std::optional<FirmwareVersionReading> reading = RunGetVersion(context_, link_);
  if (!reading) {
    AppendLogLine(kLogColorRed, "Get Version: " + NoKeyboardText());
  } else if (reading->result != DeviceResult::Ok) {
    AppendLogLine(kLogColorRed, std::string("Get Version: ") + DeviceResultText(reading->result) +
                                    ". Check that the keyboard is connected by a USB cable.");
  }
}

void MainDialogController::OnDeviceSelected(int index) {
  if (index < 0 || static_cast<size_t>(index) >= deviceItems_.size())
    return;
  const uintptr_t key = deviceItems_[static_cast<size_t>(index)].handleKey;
  for (const HidDeviceEntryPtr& entry : context_.hidManager.Entries()) {
    if (entry->HandleKey() == key) {
      context_.hidManager.SetSelectedDevice(entry);
      return;
    }
  }
}

int64_t MainDialogController::HandleMessage(uint32_t message, uint64_t wParam, int64_t lParam,
                                            std::span<const uint8_t> data) {
  switch (message) {
    case kCopyDataMessage:
      OnCopyData(data);
      return 1;
    case WM_UPGRADE_STATE:
      OnUpgradeState(wParam);
      return 0;
    case WM_UPGRADE_PROGRESS:
      OnUpgradeProgress(wParam, lParam);
      return 0;
    case WM_UPGRADE_CONFIRM: {
      const std::string question(data.begin(), data.end());
      return view_.AskYesNo(question, DialogView::Answer::No) == DialogView::Answer::Yes ? 1 : 0;
    }
    default:
      return 0;
  }
}

void MainDialogController::AppendLogLine(uint32_t colour, const std::string& text) {
  AppendLogRow(FormatTimeStamp(context_.clock.CalendarSeconds()) + text, colour);
}

void MainDialogController::AppendLogLineNoTime(uint32_t colour, const std::string& text) {
  AppendLogRow(text, colour);
}

void MainDialogController::AppendLogRow(const std::string& text, uint32_t colour) {
  log_.Append(text);
  view_.AppendLogRow(text, colour);
}

bool MainDialogController::OnCloseRequested() {
  if (!session_.TransferUnderway())
    return true;
  return view_.AskYesNo(kCloseDuringTransferQuestion, DialogView::Answer::No) ==
         DialogView::Answer::Yes;
}

void MainDialogController::OnDestroy() {
  if (destroyed_)
    return;
  destroyed_ = true;
  session_.Shutdown();
}

void MainDialogController::OnCopyData(std::span<const uint8_t> data) {
  const std::optional<LogLine> line = ParseLogLineRecord(data);
  if (!line)
    return;
  // The received text is shown as it is, never used as a format.
  if (line->timeStamped) {
    AppendLogLine(line->colour, line->text);
  } else {
    AppendLogLineNoTime(line->colour, line->text);
  }
}

void MainDialogController::OnUpgradeState(uint64_t wParam) {
  // The worker posts every state it enters; only its end and the request's busy message
  // change the controls.
  if (wParam == StateMessageParam(UpdateState::Idle)) {
    SetUpdateControlsEnabled(true);
    if (const std::optional<UpdateOutcome> outcome = session_.Outcome())
      ShowUpdateEnding(*outcome);
    session_.OnWorkerEnded();
    ArmDeviceReturnTimer();
    ShowDeviceNotes();
  } else if (wParam == StateMessageParam(UpdateState::Start)) {
    SetUpdateControlsEnabled(false);
  } else if (wParam == StateMessageParam(UpdateState::Verify)) {
    // Every block is through: the last position the worker sent is the start of the last
    // block, and a completed update should not stop at 99%.
    view_.SetProgressPosition(progressHigh_);
  }
}

void MainDialogController::ShowUpdateEnding(const UpdateOutcome& outcome) {
  switch (outcome.end) {
    case UpdateEnd::Completed:
    case UpdateEnd::Stopped:  // the window is closing
      return;
    case UpdateEnd::NotStarted:  // said when the request failed
    case UpdateEnd::FileUnusable:
    case UpdateEnd::IncompatibleFile:  // both named the file and the reason already
      break;
    case UpdateEnd::NoDevice:
      AppendLogLine(kLogColorRed, "The update did not start: " + NoKeyboardText());
      break;
    case UpdateEnd::OlderFirmware:
      AppendLogLine(kLogColorBlue,
                    "The older firmware was not installed; the keyboard keeps "
                    "its own.");
      break;
    case UpdateEnd::BootloaderDenied:
      // Its line and the access advice, given as it appeared, say it all; the list, empty
      // now, needs no line of its own.
      emptyNoteShown_ = true;
      break;
    default:
      AppendLogLine(kLogColorRed, std::string("The update failed ") + UpdateStepText(outcome.step) +
                                      ": " + UpdateEndReason(outcome) + ".");
      break;
  }
  if (outcome.end != UpdateEnd::OlderFirmware)
    view_.SetProgressFailed(true);
  if (outcome.leftInBootloader) {
    AppendLogLine(kLogColorBlue,
                  "The keyboard is waiting in its bootloader: choose its firmware file and press "
                  "Update to finish the update.");
  }
}

void MainDialogController::OnUpgradeProgress(uint64_t wParam, int64_t lParam) {
  if (wParam == kProgressSetRange) {
    progressHigh_ = static_cast<uint32_t>(lParam);
    view_.SetProgressRange(progressHigh_);
    view_.SetProgressPosition(0);
  } else if (wParam == kProgressSetPosition) {
    view_.SetProgressPosition(static_cast<uint32_t>(lParam));
  }
}

// The session hands an arrival on to a worker waiting for its bootloader after this returns.
void MainDialogController::OnDeviceArrived(const HidDeviceEntryPtr& /*entry*/) {
  RefreshDeviceList();
}

void MainDialogController::OnDeviceRemoved(const HidDeviceEntryPtr& /*entry*/) {
  RefreshDeviceList();
}

// Shown after the batch of events (or the enumeration) it came in: a keyboard whose several
// interfaces are all refused gets one line.
void MainDialogController::OnDeviceDenied(const std::string& /*path*/) {
  denialToShow_ = true;
}

void MainDialogController::RefreshDeviceList() {
  std::vector<DeviceListItem> items;
  for (const HidDeviceEntryPtr& entry : context_.hidManager.Entries()) {
    DeviceListItem item;
    const std::shared_ptr<HidConnection> handle = entry->Handle();
    // An unreadable name still gives a selectable, empty item.
    if (handle)
      item.text = TruncateToUtf16Units(entry->attributes.productString, kTextLimit);
    item.path = entry->devicePath;
    item.handleKey = reinterpret_cast<uintptr_t>(handle.get());
    items.push_back(std::move(item));
  }
  SortDeviceItems(items);
  deviceItems_ = std::move(items);

  std::vector<DeviceItemText> texts;
  texts.reserve(deviceItems_.size());
  for (const DeviceListItem& item : deviceItems_)
    texts.push_back({item.text, item.path});
  if (deviceItems_.empty()) {
    view_.SetDeviceItems(texts, -1);
    context_.hidManager.SetSelectedDevice(nullptr);
    return;
  }
  view_.SetDeviceItems(texts, 0);
  OnDeviceSelected(0);
}

void MainDialogController::SetUpdateControlsEnabled(bool enabled) {
  view_.SetControlEnabled(IDC_GET_VERSION, enabled);
  view_.SetControlEnabled(IDC_UPDATE, enabled);
  view_.SetControlEnabled(IDC_DEVICE_LIST, enabled);
}

}  // namespace halvane
