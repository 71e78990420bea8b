#include "cli/cli_window.h"

#include <algorithm>

#include "cli/console_output.h"
#include "messaging/log_line_record.h"
#include "messaging/window_messages.h"

namespace halvane::cli {

int64_t CliWindow::HandleMessage(uint32_t message, uint64_t wParam, int64_t lParam,
                                 std::span<const uint8_t> data) {
  switch (message) {
    case kCopyDataMessage:
      OnLogLine(data);
      break;
    case WM_UPGRADE_PROGRESS:
      if (wParam == kProgressSetRange) {
        progress_.SetRange(static_cast<uint64_t>(std::max<int64_t>(lParam, 0)));
      } else if (wParam == kProgressSetPosition) {
        progress_.SetPosition(static_cast<uint64_t>(std::max<int64_t>(lParam, 0)));
      }
      break;
    case WM_UPGRADE_STATE:
      OnUpgradeState(wParam);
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
  progress_.Hide();
  printer_.Print(*line);
  progress_.Show();
}

void CliWindow::PrintNote(FILE* stream, const std::string& text) {
  progress_.Hide();
  std::fflush(printer_.stream());
  Print(stream, "%s\n", text.c_str());
  std::fflush(stream);
  progress_.Show();
}

void CliWindow::BeginUpdate() {
  workerEnded_ = false;
  statesSeen_ = 0;
  finishing_ = false;
  returnedDevice_.reset();
}

void CliWindow::OnUpgradeState(uint64_t state) {
  if (debug_) {
    PrintNote(stderr, "[state " + std::to_string(state) + "]");
  }
  if (state == StateMessageParam(UpgradeState::Idle)) {
    workerEnded_ = true;
    return;
  }
  if (state < 32)
    statesSeen_ |= 1u << state;
  // The worker enters verification only once every block has been written; the last position
  // it sends is the start of the last block, so the bar is completed here.
  if (state == StateMessageParam(UpgradeState::Verify))
    progress_.Complete();
  if (state == StateMessageParam(UpgradeState::Finish))
    finishing_ = true;
}

void CliWindow::OnDeviceArrived(const HidDeviceEntryPtr& entry) {
  if (finishing_ && !returnedDevice_ && entry && entry->mode != HidDeviceMode::Bootloader)
    returnedDevice_ = entry;
}

}  // namespace halvane::cli
