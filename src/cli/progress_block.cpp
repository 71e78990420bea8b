/*
 * Draws one status line for each keyboard. AddRow hands out indexes, and the setters update a Row
 * and call Redraw. When redrawing in place, Redraw moves the cursor up over the lines it last drew
 * and writes every row again. Otherwise nothing is drawn until Finish prints a row's final line
 * once. Hide and Show wrap other output. Close stops all drawing, and after it Hide and Redraw do
 * nothing.
 */
#include "cli/progress_block.h"

#include <algorithm>

#include "cli/console_output.h"
#include "cli/terminal.h"

namespace halvane::cli {
namespace {

// Characters inside the bar's brackets.
constexpr int kBarWidth = 20;

}  // namespace

size_t ProgressBlock::AddRow(std::string label, std::string name) {
  Row row;
  row.label = std::move(label);
  row.name = std::move(name);
  rows_.push_back(std::move(row));
  // Rows are only ever appended, so an index stays valid for the object's life.
  return rows_.size() - 1;
}

int ProgressBlock::Percent(const Row& row) const {
  if (row.total == 0)
    return row.position == 0 ? 0 : 100;
  // The position is clamped to the total, so 300 of 200 shows 100. With a total of 0 there is
  // nothing to divide: 0 before any progress, 100 after.
  return static_cast<int>(std::min(row.position, row.total) * 100 / row.total);
}

std::string ProgressBlock::RowText(size_t index) const {
  const Row& row = rows_.at(index);
  // Appended piece by piece: GCC 12's -O3 sees an overlapping copy in "[" + std::string&&
  // (-Werror=restrict) where there is none.
  std::string text = "[";
  text += SanitizeForTerminal(row.label);
  text += "] ";
  text += SanitizeForTerminal(row.name);
  // A keyboard that ended before anything was written shows no bar: nothing was.
  if (row.written || !row.finished) {
    const int percent = Percent(row);
    // For example, 45% fills 45 * 20 / 100 = 9 marks, followed by 11 dots.
    const int filled = percent * kBarWidth / 100;
    text += "  [" + std::string(static_cast<size_t>(filled), '#') +
            std::string(static_cast<size_t>(kBarWidth - filled), '.') + "] ";
    const std::string number = std::to_string(percent);
    // The number is padded to three columns: "7" gets two spaces, "100" gets none. This keeps the
    // bars of all rows aligned.
    text += std::string(3 - std::min<size_t>(3, number.size()), ' ') + number + "%";
  }
  if (row.retries != 0)
    text += " (" + std::to_string(row.retries) + (row.retries == 1 ? " retry)" : " retries)");
  // An ended row shows its outcome in place of its last step.
  const std::string& tail = row.finished ? row.outcome : row.step;
  if (!tail.empty())
    text += "  " + tail;
  // A line wider than the terminal wraps, and the block could no longer be redrawn in place.
  const size_t width = static_cast<size_t>(std::max(columns_ - 1, 20));
  if (redraw_ && text.size() > width)
    text.resize(width);
  return text;
}

void ProgressBlock::SetRange(size_t row, uint64_t total) {
  rows_.at(row).total = total;
  rows_.at(row).position = 0;
  Redraw();
}

void ProgressBlock::SetPosition(size_t row, uint64_t position, uint64_t retries) {
  rows_.at(row).position = position;
  rows_.at(row).retries = retries;
  rows_.at(row).written = true;
  Redraw();
}

void ProgressBlock::SetStep(size_t row, std::string step) {
  rows_.at(row).step = std::move(step);
  Redraw();
}

void ProgressBlock::Finish(size_t index, std::string outcome) {
  Row& row = rows_.at(index);
  // A second Finish for the same row is ignored, so its outcome is set, and printed, only once.
  if (row.finished)
    return;
  row.finished = true;
  row.outcome = std::move(outcome);
  // Without redraw, this is the only time the row reaches the stream.
  if (!redraw_) {
    Print(out_, "%s\n", RowText(index).c_str());
    std::fflush(out_);
    return;
  }
  Redraw();
}

void ProgressBlock::Hide() {
  if (!redraw_ || closed_ || drawnLines_ == 0)
    return;
  // To the block's first line, and everything from there down cleared.
  Print(out_, "\x1b[%zuA\r\x1b[J", drawnLines_);
  // With nothing left on screen, the next Redraw writes the whole block afresh instead of moving
  // up over lines that are gone.
  drawnLines_ = 0;
  shown_.clear();
  // This keeps every Redraw silent until Show.
  hidden_ = true;
}

void ProgressBlock::Show() {
  hidden_ = false;
  Redraw();
}

void ProgressBlock::Close() {
  // One last draw puts every row's final state on screen; once closed_ is set, nothing is drawn
  // again.
  if (redraw_ && !closed_)
    Redraw();
  closed_ = true;
}

void ProgressBlock::Redraw() {
  if (!redraw_ || closed_ || hidden_)
    return;
  std::vector<std::string> lines;
  lines.reserve(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i)
    lines.push_back(RowText(i));
  // When nothing changed since the last draw, nothing is written; updates that change no visible
  // text cost no output.
  if (lines == shown_ && drawnLines_ == lines.size())
    return;
  std::string text;
  if (drawnLines_ != 0)
    text += "\x1b[" + std::to_string(drawnLines_) + "A\r";
  for (const std::string& line : lines)
    text += line + "\x1b[K\n";
  WriteText(out_, text);
  std::fflush(out_);
  drawnLines_ = lines.size();
  shown_ = std::move(lines);
}

}  // namespace halvane::cli
