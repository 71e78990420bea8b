#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/log_line_printer.h"
#include "cli/progress_display.h"
#include "cli/progress_tally.h"
#include "hid/hid_device_entry.h"
#include "hid/hid_device_observer.h"
#include "messaging/main_window_link.h"
#include "protocol/update_state.h"

namespace halvane::cli {

class JsonObjectWriter;

// A log line's members in the tool's JSON: "colour", "time" ("HH:MM:SS", empty for a line
// without a stamp) and "text".
void AddLogLineMembers(JsonObjectWriter& json, const LogLine& line);

// The tool's "main window": what the dialog does with the messages of the worker and the log
// senders, done on a terminal. Log lines are printed and progress drives a bar. As the update
// session's front-end observer it gives the access advice when the bootloader cannot be
// opened. Runs on the main thread only (through the link and the HID manager).
class CliWindow final : public MessageHandler, public HidDeviceObserver {
 public:
  CliWindow(LogLinePrinter printer, ProgressDisplay progress, bool debug)
      : printer_(printer), progress_(std::move(progress)), debug_(debug) {}

  int64_t HandleMessage(uint32_t message, uint64_t wParam, int64_t lParam,
                        std::span<const uint8_t> data) override;
  void OnDeviceArrived(const HidDeviceEntryPtr& /*entry*/) override {}
  void OnDeviceRemoved(const HidDeviceEntryPtr& /*entry*/) override {}
  // During an update (the bootloader it waits for, most likely): says how to grant access.
  void OnDeviceDenied(const std::string& path) override;

  // Prints a line of the tool's own between the log lines (the bar is kept out of its way).
  // As JSON, a note for standard output is an object {"event":"note","text":...}.
  void PrintNote(FILE* stream, const std::string& text);

  // For scripts: every log line, progress step and note on standard output becomes one JSON
  // object on a line of its own, and no bar is drawn.
  void SetJson(bool json) { json_ = json; }
  [[nodiscard]] bool Json() const { return json_; }
  // The log's lines are not shown (a command that prints its own result instead).
  void DropLogLines(bool drop) { dropLogLines_ = drop; }
  // Prints one JSON object on a line of standard output.
  void PrintJsonLine(const std::string& object);

  // An update is about to start: forget what the last one reported.
  void BeginUpdate();
  [[nodiscard]] bool WorkerEnded() const { return workerEnded_; }

  [[nodiscard]] ProgressDisplay& progress() { return progress_; }
  [[nodiscard]] const LogLinePrinter& printer() const { return printer_; }

 private:
  void OnLogLine(std::span<const uint8_t> record);
  void OnUpgradeState(uint64_t state);
  // `attempts`: how many times the block was sent.
  void OnProgressPosition(uint64_t position, uint8_t attempts);
  void PrintJsonProgress(uint64_t position);

  LogLinePrinter printer_;
  ProgressDisplay progress_;
  bool debug_;
  bool workerEnded_ = false;
  uint32_t statesSeen_ = 0;
  bool json_ = false;
  bool dropLogLines_ = false;
  ProgressTally tally_;
};

}  // namespace halvane::cli
