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
  // Every byte has been written (the device is checking the image).
  void Complete();

  // Around other output to the same stream: the bar is taken off its line and put back after.
  void Hide();
  void Show();
  // Ends the bar's line for good; later positions are ignored until the next range.
  void Finish();

 private:
  [[nodiscard]] std::string RenderBar() const;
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
  int lastTenth_ = -1;
};

}  // namespace halvane::cli
