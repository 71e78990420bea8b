/*
 * Turns the worker's and the log senders' messages into terminal output. HandleMessage sends log
 * records to OnLogLine, progress range and position to the tally and the bar, and state numbers to
 * OnUpgradeState. The tally_ keeps the total, the retries and the last percent printed; in JSON
 * mode progress becomes throttled objects on standard output instead of bar updates. Log lines and
 * notes hide the bar while they print and show it again. BeginUpdate must run before each update:
 * WorkerEnded() turns true only at the Idle state that follows it.
 */
#include "cli/cli_window.h"

#include <algorithm>

#include "base/device_access_advice.h"
#include "cli/console_output.h"
#include "cli/json_object_writer.h"
#include "messaging/log_line_record.h"
#include "messaging/window_messages.h"

namespace halvane::cli {

// Only the red and blue colours get names of their own; every other colour value is written as
// "default".
void AddLogLineMembers(JsonObjectWriter& json, const LogLine& line) {
  const char* colour = "default";
  if (line.colour == kLogColorRed) {
    colour = "red";
  } else if (line.colour == kLogColorBlue) {
    colour = "blue";
  }
  json.AddString("colour", colour);
  // The stamp apart, so that a script compares texts without cutting it off.
  LogLine unstamped = line;
  // With the stamp switched off in the copy, RenderNow gives the bare text, while the original
  // line still decides whether "time" is filled or left empty.
  unstamped.timeStamped = false;
  json.AddString("time", line.timeStamped ? LogLinePrinter::TimeStampNow() : std::string());
  json.AddString("text", LogLinePrinter::RenderNow(unstamped));
}

int64_t CliWindow::HandleMessage(uint32_t message, uint64_t wParam, int64_t lParam,
                                 std::span<const uint8_t> data) {
  switch (message) {
    case kCopyDataMessage:
      OnLogLine(data);
      break;
    case WM_UPGRADE_PROGRESS:
      // The wParam picks which progress report this is; any other value is ignored.
      if (wParam == kProgressSetRange) {
        // The range goes into the tally in JSON mode as well, because the JSON progress objects
        // carry the total.
        tally_.SetRange(lParam);
        if (!json_)
          progress_.SetRange(tally_.total());
      } else if (wParam == kProgressSetPosition) {
        // A negative position is clamped to 0, and a message without data counts as one attempt,
        // meaning no retry.
        OnProgressPosition(static_cast<uint64_t>(std::max<int64_t>(lParam, 0)),
                           data.empty() ? 1 : data[0]);
      }
      break;
    case WM_UPGRADE_STATE:
      OnUpgradeState(wParam);
      break;
    default:
      break;
  }
  // Every message is answered with 0, whether it was handled or not.
  return 0;
}

void CliWindow::OnProgressPosition(uint64_t position, uint8_t attempts) {
  // The attempts are counted before anything is shown, so the retries printed already include this
  // block's.
  tally_.CountAttempts(attempts);
  if (json_) {
    PrintJsonProgress(position);
    return;
  }
  progress_.SetRetries(tally_.retries());
  progress_.SetPosition(position);
}

void CliWindow::PrintJsonProgress(uint64_t position) {
  // The tally lets an object through only at a new percent, so a script gets about a hundred
  // lines, not one per block.
  if (!tally_.AtNewPercent(position))
    return;
  JsonObjectWriter json;
  json.AddString("event", "progress");
  json.AddNumber("position", position);
  json.AddNumber("total", tally_.total());
  json.AddNumber("retries", tally_.retries());
  PrintJsonLine(json.Finish());
}

void CliWindow::PrintJsonLine(const std::string& object) {
  Print(printer_.stream(), "%s\n", object.c_str());
  // The flush after each object lets a script reading through a pipe see each event as soon as it
  // happens.
  std::fflush(printer_.stream());
}

void CliWindow::OnLogLine(std::span<const uint8_t> record) {
  const std::optional<LogLine> line = ParseLogLineRecord(record);
  // A record that cannot be parsed is dropped without a word.
  if (!line)
    return;
  if (dropLogLines_)
    return;
  if (json_) {
    JsonObjectWriter json;
    json.AddString("event", "log");
    AddLogLineMembers(json, *line);
    PrintJsonLine(json.Finish());
    return;
  }
  // The bar is taken down first, so the log line is not drawn over it, and is redrawn beneath the
  // line.
  progress_.Hide();
  printer_.Print(*line);
  progress_.Show();
}

void CliWindow::PrintNote(FILE* stream, const std::string& text) {
  // Only notes meant for standard output become JSON; notes to stderr stay plain text even in JSON
  // mode.
  if (json_ && stream == printer_.stream()) {
    JsonObjectWriter json;
    json.AddString("event", "note");
    json.AddString("text", text);
    PrintJsonLine(json.Finish());
    return;
  }
  progress_.Hide();
  // Standard output is flushed before the other stream is written, so the two keep their order on
  // a shared terminal.
  std::fflush(printer_.stream());
  Print(stream, "%s\n", text.c_str());
  std::fflush(stream);
  progress_.Show();
}

void CliWindow::BeginUpdate() {
  tally_.Restart();
  workerEnded_ = false;
  statesSeen_ = 0;
}

void CliWindow::OnUpgradeState(uint64_t state) {
  if (debug_) {
    PrintNote(stderr, "[state " + std::to_string(state) + "]");
  }
  // Idle ends the worker and is not recorded in statesSeen_.
  if (state == StateMessageParam(UpdateState::Idle)) {
    workerEnded_ = true;
    return;
  }
  // Only states below 32 fit the mask; for example state 3 sets bit value 8, and a state of 40 is
  // not recorded.
  if (state < 32)
    statesSeen_ |= 1u << state;
  // The worker enters verification only once every block has been written; the last position
  // it sends is the start of the last block, so the bar is completed here.
  if (state == StateMessageParam(UpdateState::Verify)) {
    if (json_) {
      // The total is passed as the position, so the JSON stream ends at the full count.
      PrintJsonProgress(tally_.total());
    } else {
      progress_.Complete();
    }
  }
}

void CliWindow::OnDeviceDenied(const std::string& /*path*/) {
  // Before an update the command itself says it when no device is left to use.
  if (statesSeen_ == 0 || workerEnded_)
    return;
  // The advice is given only between the first non-Idle state after BeginUpdate and the worker's
  // end.
  PrintNote(stderr, DeviceAccessAdvice());
}

}  // namespace halvane::cli
