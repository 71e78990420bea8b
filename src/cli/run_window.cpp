/*
 * Turns the messages one keyboard's update worker posts into output for that keyboard.
 * HandleMessage dispatches log-line records, progress range and position updates, and state
 * changes. In plain mode, progress and step text go into this keyboard's row of the shared
 * ProgressBlock, and log lines and notes are printed with the block hidden around them. In JSON
 * mode, each event becomes one flushed object that carries port and path. ProgressTally holds the
 * range and retry count that both modes read, and the Idle state marks the worker as ended.
 */
#include "cli/run_window.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "cli/cli_window.h"
#include "cli/console_output.h"
#include "cli/json_object_writer.h"
#include "cli/terminal.h"
#include "messaging/log_line_record.h"
#include "messaging/window_messages.h"
#include "protocol/update_state.h"

namespace halvane::cli {
namespace {

// What the keyboard's line says it is doing, by worker state.
const char* StepText(UpdateState state) {
  switch (state) {
    case UpdateState::Query:
      return "asking the keyboard";
    case UpdateState::WaitBootloader:
      return "switching to its bootloader";
    case UpdateState::CheckBootloader:
    case UpdateState::CheckDfu:
    case UpdateState::SetMode:
      return "checking its bootloader";
    case UpdateState::Begin:
    case UpdateState::Write:
      return "writing";
    case UpdateState::Verify:
      return "checking the image";
    case UpdateState::Finish:
      return "ending the transfer";
    // States not listed above fall back to "starting".
    default:
      return "starting";
  }
}

}  // namespace

RunWindow::RunWindow(LogLinePrinter printer, ProgressBlock& block, size_t row, std::string label,
                     std::string port, std::string path, bool json, bool debug)
    : printer_(printer),
      block_(block),
      row_(row),
      label_(std::move(label)),
      port_(std::move(port)),
      path_(std::move(path)),
      json_(json),
      debug_(debug) {}

// Always returns 0, and message ids other than the three below are ignored.
int64_t RunWindow::HandleMessage(uint32_t message, uint64_t wParam, int64_t lParam,
                                 std::span<const uint8_t> data) {
  switch (message) {
    case kCopyDataMessage:
      OnLogLine(data);
      break;
    case WM_UPGRADE_PROGRESS:
      if (wParam == kProgressSetRange) {
        tally_.SetRange(lParam);
        // The block gets the tally's total rather than lParam itself, so both agree on the range.
        block_.SetRange(row_, tally_.total());
      } else if (wParam == kProgressSetPosition) {
        // A negative position is clamped to 0 (lParam -5 gives 0), and a message with no data
        // counts as one attempt.
        OnPosition(static_cast<uint64_t>(std::max<int64_t>(lParam, 0)), data.empty() ? 1 : data[0]);
      }
      break;
    case WM_UPGRADE_STATE:
      OnState(wParam);
      break;
    default:
      break;
  }
  return 0;
}

void RunWindow::OnPosition(uint64_t position, uint8_t attempts) {
  // Attempts are counted first, so the retries shown or printed include this message's.
  tally_.CountAttempts(attempts);
  if (json_) {
    PrintJsonProgress(position);
    return;
  }
  block_.SetPosition(row_, position, tally_.retries());
}

void RunWindow::PrintJsonProgress(uint64_t position) {
  // Only positions for which the tally's AtNewPercent holds produce a JSON object.
  if (!tally_.AtNewPercent(position))
    return;
  PrintJson("progress", [&](JsonObjectWriter& json) {
    json.AddNumber("position", position);
    json.AddNumber("total", tally_.total());
    json.AddNumber("retries", tally_.retries());
  });
}

void RunWindow::OnState(uint64_t state) {
  if (debug_)
    Note(stderr, "[state " + std::to_string(state) + "]");
  // Idle only marks the worker ended and prints no step.
  if (state == StateMessageParam(UpdateState::Idle)) {
    workerEnded_ = true;
    return;
  }
  const auto upgradeState = static_cast<UpdateState>(state);
  // The last position sent is the start of the last block: the line is completed here.
  if (upgradeState == UpdateState::Verify) {
    if (json_) {
      PrintJsonProgress(tally_.total());
    } else {
      block_.SetPosition(row_, tally_.total(), tally_.retries());
    }
  }
  // JSON output has no step events.
  if (!json_)
    block_.SetStep(row_, StepText(upgradeState));
}

void RunWindow::OnLogLine(std::span<const uint8_t> record) {
  const std::optional<LogLine> line = ParseLogLineRecord(record);
  // Records that fail to parse are dropped without output.
  if (!line)
    return;
  if (json_) {
    PrintJson("log", [&](JsonObjectWriter& json) { AddLogLineMembers(json, *line); });
    return;
  }
  block_.Hide();
  Print(printer_.stream(), "[%s] ", SanitizeForTerminal(label_).c_str());
  printer_.Print(*line);
  block_.Show();
}

void RunWindow::Note(FILE* stream, const std::string& text) {
  // JSON replaces only notes bound for the printer's stream; a note to any other stream stays a
  // plain line.
  if (json_ && stream == printer_.stream()) {
    PrintJson("note", [&](JsonObjectWriter& json) { json.AddString("text", text); });
    return;
  }
  block_.Hide();
  // The printer's stream is flushed before writing to `stream`, so earlier log lines appear before
  // the note when the two streams differ.
  std::fflush(printer_.stream());
  Print(stream, "[%s] %s\n", SanitizeForTerminal(label_).c_str(), text.c_str());
  std::fflush(stream);
  block_.Show();
}

void RunWindow::PrintJson(const char* event, const std::function<void(JsonObjectWriter&)>& fill) {
  JsonObjectWriter json;
  json.AddString("event", event);
  json.AddString("port", port_);
  json.AddString("path", path_);
  // `fill` runs after event, port and path, so those three always lead the object.
  fill(json);
  Print(printer_.stream(), "%s\n", json.Finish().c_str());
  // Each object is flushed as it is written, so a program reading the output sees it line by line.
  std::fflush(printer_.stream());
}

}  // namespace halvane::cli
