#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/log_line_printer.h"
#include "cli/progress_display.h"
#include "hid/hid_device_entry.h"
#include "messaging/main_window_link.h"

namespace halvane {
class CUpgradeContext;
}

namespace halvane::cli {

// The tool's "main window": what the dialog does with the messages of the worker, the log
// senders and the HID manager, done on a terminal. Log lines are printed, progress drives a bar,
// and device arrivals are forwarded to a running worker exactly as the dialog forwards them.
// Runs on the main thread only (through the link).
class CliWindow final : public MessageHandler {
 public:
  CliWindow(LogLinePrinter printer, ProgressDisplay progress, bool debug)
      : printer_(printer), progress_(std::move(progress)), debug_(debug) {}

  // The context whose worker gets the arrivals and whose manager names them; none for tools
  // that only prepare images.
  void SetContext(CUpgradeContext* context) { context_ = context; }

  int64_t HandleMessage(uint32_t message, uint64_t wParam, int64_t lParam,
                        std::span<const uint8_t> data) override;

  // Prints a line of the tool's own between the log lines (the bar is kept out of its way).
  void PrintNote(FILE* stream, const std::string& text);

  // An update is about to start: forget what the last one reported.
  void BeginUpdate();
  [[nodiscard]] bool WorkerEnded() const { return workerEnded_; }
  // The highest worker state posted since BeginUpdate (1 when only the request's busy message
  // came), and whether a state was posted at all.
  [[nodiscard]] int32_t LastState() const { return lastState_; }
  [[nodiscard]] bool SawState(int32_t state) const {
    return state >= 0 && state < 32 && (statesSeen_ & (1u << state)) != 0;
  }
  // The first interface other than a bootloader that arrived after the worker began finishing
  // (the device coming back running its new firmware).
  [[nodiscard]] HidDeviceEntryPtr ReturnedDevice() const { return returnedDevice_; }

  [[nodiscard]] ProgressDisplay& progress() { return progress_; }
  [[nodiscard]] const std::vector<std::string>& LoggedTexts() const { return loggedTexts_; }

 private:
  void OnLogLine(std::span<const uint8_t> record);
  void OnDeviceChanged(uint64_t wParam);
  void OnUpgradeState(uint64_t state);

  LogLinePrinter printer_;
  ProgressDisplay progress_;
  bool debug_;
  CUpgradeContext* context_ = nullptr;
  std::vector<std::string> loggedTexts_;
  bool workerEnded_ = false;
  int32_t lastState_ = 0;
  uint32_t statesSeen_ = 0;
  bool finishing_ = false;
  HidDeviceEntryPtr returnedDevice_;
};

}  // namespace halvane::cli
