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
#include "protocol/upgrade_state.h"

namespace halvane::cli {
namespace {

// What the keyboard's line says it is doing, by worker state.
const char* StepText(UpgradeState state) {
  switch (state) {
    case UpgradeState::Query:
      return "asking the keyboard";
    case UpgradeState::WaitBootloader:
      return "switching to its bootloader";
    case UpgradeState::CheckBootloader:
    case UpgradeState::CheckDfu:
    case UpgradeState::SetMode:
      return "checking its bootloader";
    case UpgradeState::Begin:
    case UpgradeState::Write:
      return "writing";
    case UpgradeState::Verify:
      return "checking the image";
    case UpgradeState::Finish:
      return "ending the transfer";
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

int64_t RunWindow::HandleMessage(uint32_t message, uint64_t wParam, int64_t lParam,
                                 std::span<const uint8_t> data) {
  switch (message) {
    case kCopyDataMessage:
      OnLogLine(data);
      break;
    case WM_UPGRADE_PROGRESS:
      if (wParam == kProgressSetRange) {
        total_ = static_cast<uint64_t>(std::max<int64_t>(lParam, 0));
        retries_ = 0;
        lastJsonPercent_ = UINT64_MAX;
        block_.SetRange(row_, total_);
      } else if (wParam == kProgressSetPosition) {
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
  if (attempts > 1)
    retries_ += attempts - 1u;
  if (json_) {
    PrintJsonProgress(position);
    return;
  }
  block_.SetPosition(row_, position, retries_);
}

void RunWindow::PrintJsonProgress(uint64_t position) {
  const uint64_t percent = total_ == 0 ? 100 : std::min(position, total_) * 100 / total_;
  if (percent == lastJsonPercent_)
    return;
  lastJsonPercent_ = percent;
  PrintJson("progress", [&](JsonObjectWriter& json) {
    json.AddNumber("position", position);
    json.AddNumber("total", total_);
    json.AddNumber("retries", retries_);
  });
}

void RunWindow::OnState(uint64_t state) {
  if (debug_)
    Note(stderr, "[state " + std::to_string(state) + "]");
  if (state == StateMessageParam(UpgradeState::Idle)) {
    workerEnded_ = true;
    return;
  }
  const auto upgradeState = static_cast<UpgradeState>(state);
  // The last position sent is the start of the last block: the line is completed here.
  if (upgradeState == UpgradeState::Verify) {
    if (json_) {
      PrintJsonProgress(total_);
    } else {
      block_.SetPosition(row_, total_, retries_);
    }
  }
  if (!json_)
    block_.SetStep(row_, StepText(upgradeState));
}

void RunWindow::OnLogLine(std::span<const uint8_t> record) {
  const std::optional<LogLine> line = ParseLogLineRecord(record);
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
  if (json_ && stream == printer_.stream()) {
    PrintJson("note", [&](JsonObjectWriter& json) { json.AddString("text", text); });
    return;
  }
  block_.Hide();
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
  fill(json);
  Print(printer_.stream(), "%s\n", json.Finish().c_str());
  std::fflush(printer_.stream());
}

}  // namespace halvane::cli
