#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>

#include "cli/log_line_printer.h"
#include "cli/progress_block.h"
#include "cli/progress_tally.h"
#include "messaging/main_window_link.h"

namespace halvane::cli {

class JsonObjectWriter;

// One keyboard's "main window" while several are updated at once: its run's log lines as a
// single update prints them, each prefixed with the keyboard's label ("[port] "), its progress
// in its line of the shared block; as JSON every object carries the keyboard's "port". Main
// thread only (through its own link).
class RunWindow final : public MessageHandler {
 public:
  // `label`: what the plain output names the keyboard by (its port; its path where the port is
  // unknown). `port`: what JSON names it by (empty where unknown), beside its `path`.
  RunWindow(LogLinePrinter printer, ProgressBlock& block, size_t row, std::string label,
            std::string port, std::string path, bool json, bool debug);

  int64_t HandleMessage(uint32_t message, uint64_t wParam, int64_t lParam,
                        std::span<const uint8_t> data) override;

  // The worker has posted its idle message.
  [[nodiscard]] bool WorkerEnded() const { return workerEnded_; }

  // A line of the tool's own about this keyboard, between the log lines: "[label] text" (as
  // JSON on standard output: {"event":"note","port",...,"text"}).
  void Note(FILE* stream, const std::string& text);
  // A JSON object for this keyboard: "event", then "port" and "path", then what `fill` adds.
  void PrintJson(const char* event, const std::function<void(JsonObjectWriter&)>& fill);

  [[nodiscard]] const std::string& label() const { return label_; }

 private:
  void OnLogLine(std::span<const uint8_t> record);
  void OnState(uint64_t state);
  void OnPosition(uint64_t position, uint8_t attempts);
  void PrintJsonProgress(uint64_t position);

  LogLinePrinter printer_;
  ProgressBlock& block_;
  size_t row_;
  std::string label_;
  std::string port_;
  std::string path_;
  bool json_;
  bool debug_;
  bool workerEnded_ = false;
  ProgressTally tally_;
};

}  // namespace halvane::cli
