#include "ui/main_dialog.h"

#include <ctime>

#include "base/code_page.h"
#include "messaging/log_line_record.h"
#include "messaging/window_messages.h"
#include "protocol/get_version.h"
#include "protocol/upgrade_worker.h"
#include "settings/settings.h"

namespace halvane {

namespace {

// The path box and a device list item hold at most this many UTF-16 units (a 256-unit buffer
// with its terminator).
constexpr size_t kTextLimit = 255;

std::string FormatTimeStamp(int64_t calendarSeconds) {
  const std::time_t seconds = static_cast<std::time_t>(calendarSeconds);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr)
    return {};
  char buffer[128];
  const size_t n = std::strftime(buffer, sizeof buffer, "%H:%M:%S  ", &local);
  return std::string(buffer, n);
}

}  // namespace

CDraventoBtFwUpgradeDlg::CDraventoBtFwUpgradeDlg(DialogView& view, HidBackend& backend,
                                                 Clock& clock, std::string settingsPath)
    : view_(view),
      settingsPath_(std::move(settingsPath)),
      link_(this),
      context_(backend, clock, LoadSettings(settingsPath_)),
      startWorker_(StartUpgradeWorker) {
  SetMainWindow(&link_);
}

CDraventoBtFwUpgradeDlg::~CDraventoBtFwUpgradeDlg() {
  OnDestroy();
}

bool CDraventoBtFwUpgradeDlg::OnInitDialog() {
  view_.SetNoteText("Note: Please update the keyboard/mouse in cable mode");
  view_.SetPathText(TruncateToUtf16Units(ReadHexPath(settingsPath_), kTextLimit));
  if (!context_.hidManager.Initialize(&link_)) {
    view_.ShowMessageBox("HID inition failed！");
    return false;
  }
  // Every entry added here comes back as WM_HID_DEVICE_CHANGED on this thread, so the list is
  // complete, with its first item selected, when this returns.
  context_.hidManager.EnumerateDevices();
  return true;
}

void CDraventoBtFwUpgradeDlg::OnBnClickedUpdate() {
  const std::string path = view_.GetPathText();
  if (path.empty()) {
    AppendLogLine(LOG_COLOR_DEFAULT, "Please select firmware file first");
    return;
  }
  // Only reachable through Enter while an update runs: the running worker is left alone.
  if (context_.threadHandle.load())
    return;

  // Start state and busy message go out before the thread exists: a worker that fails at once
  // posts its idle message after them, never before.
  context_.firmwarePath = path;
  context_.running.store(true);
  context_.state.store(STATE_START);
  link_.Post(WM_UPGRADE_STATE, 1, 0);
  if (!startWorker_(context_)) {
    // No worker will ever post the idle message, so undo the request here; otherwise the
    // controls would stay disabled for good.
    context_.running.store(false);
    context_.state.store(STATE_IDLE);
    context_.threadHandle.store(false);
    link_.Post(WM_UPGRADE_STATE, 0, 0);
    AppendLogLine(LOG_COLOR_RED, "Failed to start the update");
    return;
  }
  view_.SetControlEnabled(IDC_UPDATE, false);
  view_.SetControlEnabled(IDC_DEVICE_LIST, false);
}

void CDraventoBtFwUpgradeDlg::OnBnClickedBrowse() {
  static const std::vector<FileFilter> kFilters = {
      {"Dravento Firmware Files(*.dfw)", "*.dfw"},
      {"Intel Hex Files(*.hex)", "*.hex"},
      {"Bin Files(*.bin)", "*.bin"},
      {"All Files(*.*)", "*.*"},
  };
  const std::optional<std::string> chosen = view_.AskOpenFileName(kFilters, "dfw");
  if (!chosen)
    return;
  view_.SetPathText(*chosen);
  // What the box holds now is stored, as the user would see it. A failed write only loses the
  // path for the next start, so it is not worth an error.
  (void)WriteHexPath(settingsPath_, view_.GetPathText());
}

void CDraventoBtFwUpgradeDlg::OnGetVersion() {
  RunGetVersion(context_);
}

void CDraventoBtFwUpgradeDlg::OnCbnSelchangeDevice(int index) {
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

int64_t CDraventoBtFwUpgradeDlg::HandleMessage(uint32_t message, uint64_t wParam, int64_t lParam,
                                               std::span<const uint8_t> data) {
  switch (message) {
    case WM_COPYDATA:
      OnCopyData(data);
      return 1;
    case WM_UPGRADE_STATE:
      OnUpgradeState(wParam);
      return 0;
    case WM_UPGRADE_PROGRESS:
      OnUpgradeProgress(wParam, lParam);
      return 0;
    case WM_HID_DEVICE_CHANGED:
      OnHidDeviceChanged(wParam);
      return 0;
    default:
      return 0;
  }
}

void CDraventoBtFwUpgradeDlg::AppendLogLine(uint32_t colour, const std::string& text) {
  view_.AppendLogRow(FormatTimeStamp(context_.clock.CalendarSeconds()) + text, colour);
}

void CDraventoBtFwUpgradeDlg::AppendLogLineNoTime(uint32_t colour, const std::string& text) {
  view_.AppendLogRow(text, colour);
}

void CDraventoBtFwUpgradeDlg::OnDestroy() {
  if (destroyed_)
    return;
  destroyed_ = true;
  // Running is cleared before the link closes: a worker released from a send by the close
  // must already see it at its next pass boundary, or it goes on writing blocks (and can even
  // finish the update) for as long as this thread takes to get from one line to the next. The
  // close then releases a worker that waits in a send, so the join below is bounded by one pass.
  context_.running.store(false);
  link_.Close();
  StopUpgradeWorker(context_);
  if (GetMainWindow() == &link_)
    SetMainWindow(nullptr);
}

void CDraventoBtFwUpgradeDlg::OnCopyData(std::span<const uint8_t> data) {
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

void CDraventoBtFwUpgradeDlg::OnUpgradeState(uint64_t wParam) {
  // The worker posts every state it enters; only its end and the request's busy message
  // change the controls.
  if (wParam == 0) {
    SetUpdateControlsEnabled(true);
  } else if (wParam == 1) {
    SetUpdateControlsEnabled(false);
  }
}

void CDraventoBtFwUpgradeDlg::OnUpgradeProgress(uint64_t wParam, int64_t lParam) {
  if (wParam == PROGRESS_SET_RANGE) {
    view_.SetProgressRange(static_cast<uint32_t>(lParam));
    view_.SetProgressPosition(0);
  } else if (wParam == PROGRESS_SET_POSITION) {
    view_.SetProgressPosition(static_cast<uint32_t>(lParam));
  }
}

void CDraventoBtFwUpgradeDlg::OnHidDeviceChanged(uint64_t wParam) {
  RefreshDeviceList();
  // The worker waiting for its bootloader learns of arrivals only through its queue. A post to
  // a worker that has ended goes nowhere.
  const uint32_t threadId = context_.threadId.load();
  if (wParam == DBT_DEVICEARRIVAL && threadId != 0) {
    (void)context_.PostThreadMessage(threadId, WM_HID_DEVICE_CHANGED, DBT_DEVICEARRIVAL, 0);
  }
}

void CDraventoBtFwUpgradeDlg::RefreshDeviceList() {
  std::vector<DeviceListItem> items;
  for (const HidDeviceEntryPtr& entry : context_.hidManager.Entries()) {
    DeviceListItem item;
    const std::shared_ptr<HidConnection> handle = entry->Handle();
    if (handle) {
      // An unreadable name still gives a selectable, empty item.
      item.text = TruncateToUtf16Units(handle->ProductString().value_or(""), kTextLimit);
    }
    item.handleKey = reinterpret_cast<uintptr_t>(handle.get());
    items.push_back(std::move(item));
  }
  SortDeviceItems(items);
  deviceItems_ = std::move(items);

  std::vector<std::string> texts;
  texts.reserve(deviceItems_.size());
  for (const DeviceListItem& item : deviceItems_)
    texts.push_back(item.text);
  if (deviceItems_.empty()) {
    view_.SetDeviceItems(texts, -1);
    context_.hidManager.SetSelectedDevice(nullptr);
    return;
  }
  view_.SetDeviceItems(texts, 0);
  OnCbnSelchangeDevice(0);
}

void CDraventoBtFwUpgradeDlg::SetUpdateControlsEnabled(bool enabled) {
  view_.SetControlEnabled(IDC_GET_VERSION, enabled);
  view_.SetControlEnabled(IDC_UPDATE, enabled);
  view_.SetControlEnabled(IDC_DEVICE_LIST, enabled);
}

}  // namespace halvane
