#include "cli/cli_window.h"

#include <algorithm>

#include "messaging/log_line_record.h"
#include "messaging/window_messages.h"
#include "protocol/upgrade_context.h"

namespace halvane::cli {

int64_t CliWindow::HandleMessage(uint32_t message, uint64_t wParam, int64_t lParam,
                                 std::span<const uint8_t> data) {
  switch (message) {
    case WM_COPYDATA:
      OnLogLine(data);
      break;
    case WM_UPGRADE_PROGRESS:
      if (wParam == PROGRESS_SET_RANGE) {
        progress_.SetRange(static_cast<uint64_t>(std::max<int64_t>(lParam, 0)));
      } else if (wParam == PROGRESS_SET_POSITION) {
        progress_.SetPosition(static_cast<uint64_t>(std::max<int64_t>(lParam, 0)));
      }
      break;
    case WM_UPGRADE_STATE:
      OnUpgradeState(wParam);
      break;
    case WM_HID_DEVICE_CHANGED:
      OnDeviceChanged(wParam);
      break;
    default:
      break;
  }
  return 0;
}

void CliWindow::OnLogLine(std::span<const uint8_t> record) {
  const std::optional<LogLine> line = ParseLogLineRecord(record);
  if (!line)
    return;
  loggedTexts_.push_back(line->text);
  progress_.Hide();
  printer_.Print(*line);
  progress_.Show();
}

void CliWindow::PrintNote(FILE* stream, const std::string& text) {
  progress_.Hide();
  std::fflush(printer_.stream());
  std::fprintf(stream, "%s\n", text.c_str());
  std::fflush(stream);
  progress_.Show();
}

void CliWindow::BeginUpdate() {
  workerEnded_ = false;
  lastState_ = 0;
  statesSeen_ = 0;
  finishing_ = false;
  returnedDevice_.reset();
}

void CliWindow::OnUpgradeState(uint64_t state) {
  if (debug_) {
    PrintNote(stderr, "[state " + std::to_string(state) + "]");
  }
  if (state == STATE_IDLE) {
    workerEnded_ = true;
    return;
  }
  lastState_ = std::max(lastState_, static_cast<int32_t>(std::min<uint64_t>(state, 0x7FFFFFFF)));
  if (state < 32)
    statesSeen_ |= 1u << state;
  // The worker enters verification only once every block has been written; the last position
  // it sends is the start of the last block, so the bar is completed here.
  if (state == STATE_VERIFY)
    progress_.Complete();
  if (state == STATE_FINISH)
    finishing_ = true;
}

void CliWindow::OnDeviceChanged(uint64_t wParam) {
  if (wParam != DBT_DEVICEARRIVAL || context_ == nullptr)
    return;
  if (finishing_ && !returnedDevice_) {
    HidDeviceEntryPtr arrived = context_->hidManager.GetLastArrivedDevice();
    if (arrived && arrived->mode != ModeBootloader)
      returnedDevice_ = std::move(arrived);
  }
  const uint32_t threadId = context_->threadId.load();
  if (threadId != 0) {
    // A worker that has ended no longer takes messages; the post then fails harmlessly, as it
    // does for the dialog.
    (void)context_->PostThreadMessage(threadId, WM_HID_DEVICE_CHANGED, DBT_DEVICEARRIVAL, 0);
  }
}

}  // namespace halvane::cli
