#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace halvane::cli {

// The update's progress on the stream that also carries the log: a bar redrawn in place on a
// terminal, plain "Progress: N% (X of Y bytes)" lines at every new tenth otherwise. Nothing is
// shown before the first position (the range comes with the file, long before the writing).
class ProgressDisplay {
 public:
  // Without `escapes` the bar's line is cleared by overwriting it with spaces.
  ProgressDisplay(FILE* out, bool terminal, int columns, bool escapes)
      : out_(out), terminal_(terminal), columns_(columns), escapes_(escapes) {}

  void SetRange(uint64_t total);
  void SetPosition(uint64_t position);
  // Blocks sent again so far in this update; shown beside the bytes once there is one.
  void SetRetries(uint64_t retries) { retries_ = retries; }
  // Every byte has been written (the device is checking the image).
  void Complete();

  // Around other output to the same stream: the bar is taken off its line and put back after.
  void Hide();
  void Show();
  // Ends the bar's line for good; later positions are ignored until the next range.
  void Finish();

 private:
  [[nodiscard]] std::string RenderBar() const;
  [[nodiscard]] std::string RetriesText() const;
  void Draw();
  [[nodiscard]] std::string ClearLine() const;

  FILE* out_;
  bool terminal_;
  int columns_;
  bool escapes_;
  uint64_t total_ = 0;
  uint64_t position_ = 0;
  bool active_ = false;  // a position has come since the range
  bool finished_ = false;
  bool drawn_ = false;  // the bar stands on the current line
  std::string lastDrawn_;
  int lastDrawnPercent_ = -1;
  uint64_t lastDrawnRetries_ = 0;
  int lastTenth_ = -1;
  uint64_t retries_ = 0;
};

}  // namespace halvane::cli
