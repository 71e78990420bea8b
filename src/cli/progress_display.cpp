#include "cli/progress_display.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "cli/console_output.h"

namespace halvane::cli {
namespace {

int Percent(uint64_t position, uint64_t total) {
  if (total == 0)
    return 100;
  return static_cast<int>(std::min<uint64_t>(position, total) * 100 / total);
}

}  // namespace

std::string ProgressDisplay::RetriesText() const {
  if (retries_ == 0)
    return {};
  return ", " + std::to_string(retries_) + (retries_ == 1 ? " retry" : " retries");
}

void ProgressDisplay::SetRange(uint64_t total) {
  Finish();
  retries_ = 0;
  total_ = total;
  position_ = 0;
  active_ = false;
  finished_ = false;
  lastTenth_ = -1;
  lastDrawn_.clear();
}

void ProgressDisplay::SetPosition(uint64_t position) {
  if (finished_)
    return;
  position_ = position;
  active_ = true;
  Draw();
}

void ProgressDisplay::Complete() {
  if (finished_ || !active_)
    return;
  position_ = total_;
  Draw();
}

std::string ProgressDisplay::RenderBar() const {
  const int percent = Percent(position_, total_);
  char percentText[16];
  std::snprintf(percentText, sizeof percentText, " %3d%%", percent);
  char bytes[64];
  std::snprintf(bytes, sizeof bytes, "  %llu/%llu bytes",
                static_cast<unsigned long long>(std::min(position_, total_)),
                static_cast<unsigned long long>(total_));
  const std::string retries = RetriesText();
  // A line longer than the terminal wraps, and the next redraw clears only the wrapped part:
  // every redraw would leave a line behind. The last column stays free as well. What does not
  // fit goes, least telling first: the bytes, the bar, the retries.
  const int room = std::max(columns_ - 1, 1);
  constexpr int kSmallestBar = 10;
  constexpr int kLargestBar = 50;
  const std::string withBytes = std::string(percentText) + bytes + retries;
  const std::string withRetries = std::string(percentText) + retries;
  for (const std::string* suffix : {&withBytes, &withRetries}) {
    const int width = room - static_cast<int>(suffix->size()) - 2;
    if (width < kSmallestBar)
      continue;
    const int shown = std::min(width, kLargestBar);
    const int filled = shown * percent / 100;
    std::string bar = "[";
    bar.append(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(shown - filled), '.');
    bar += ']';
    bar += *suffix;
    return bar;
  }
  for (const std::string* text : {&withBytes, &withRetries}) {
    if (static_cast<int>(text->size()) - 1 <= room)
      return text->substr(1);
  }
  return std::string(percentText + 1).substr(0, static_cast<size_t>(room));
}

std::string ProgressDisplay::ClearLine() const {
  if (escapes_)
    return "\r\x1b[K";
  // The last column stays free: writing there wraps some consoles to the next line.
  // Built by appending: GCC 12 at -O3 misreads the same as a chain of operator+.
  std::string line(1, '\r');
  line.append(static_cast<size_t>(std::max(columns_ - 1, 0)), ' ');
  line.push_back('\r');
  return line;
}

void ProgressDisplay::Draw() {
  if (terminal_) {
    // Thousands of blocks, and the byte count changes with each: a redraw, with its write and
    // flush, only for a new percent or a new retry (the bytes shown are those of that moment).
    const int percent = Percent(position_, total_);
    if (drawn_ && percent == lastDrawnPercent_ && retries_ == lastDrawnRetries_)
      return;
    const std::string bar = RenderBar();
    if (drawn_ && bar == lastDrawn_)
      return;
    WriteText(out_, ClearLine() + bar);
    std::fflush(out_);
    lastDrawn_ = bar;
    lastDrawnPercent_ = percent;
    lastDrawnRetries_ = retries_;
    drawn_ = true;
    return;
  }
  const int percent = Percent(position_, total_);
  const int tenth = percent / 10;
  if (tenth == lastTenth_)
    return;
  lastTenth_ = tenth;
  Print(out_, "Progress: %d%% (%llu of %llu bytes%s)\n", percent,
        static_cast<unsigned long long>(std::min(position_, total_)),
        static_cast<unsigned long long>(total_), RetriesText().c_str());
  std::fflush(out_);
}

void ProgressDisplay::Hide() {
  if (!drawn_)
    return;
  WriteText(out_, ClearLine());
  drawn_ = false;
}

void ProgressDisplay::Show() {
  if (!terminal_ || !active_ || finished_ || drawn_)
    return;
  lastDrawn_.clear();
  Draw();
}

void ProgressDisplay::Finish() {
  if (drawn_) {
    WriteText(out_, "\n");
    std::fflush(out_);
    drawn_ = false;
  }
  finished_ = true;
}

}  // namespace halvane::cli
