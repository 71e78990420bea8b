#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace halvane::cli {

// Several keyboards' progress on the stream that also carries their log: one line a keyboard
// ("[port] name" and how far it is, then how it ended). On a terminal with cursor escapes the
// block of lines stands below the log and is redrawn in place; otherwise a keyboard's line is
// printed once, when it has ended.
class ProgressBlock {
 public:
  ProgressBlock(FILE* out, bool redraw, int columns)
      : out_(out), redraw_(redraw), columns_(columns) {}

  // A keyboard's line; its index is the number of lines added before it.
  size_t AddRow(std::string label, std::string name);

  void SetRange(size_t row, uint64_t total);
  void SetPosition(size_t row, uint64_t position, uint64_t retries);
  // What the keyboard is doing now ("switching", "writing", ...).
  void SetStep(size_t row, std::string step);
  // Its ending, shown for good at the end of its line.
  void Finish(size_t row, std::string outcome);

  // Around other output to the same stream: the block is taken off and put back after.
  void Hide();
  void Show();
  // Leaves the block where it stands; nothing is drawn any more.
  void Close();

  // The line of `row` as it is shown (no line end), cut to the width.
  [[nodiscard]] std::string RowText(size_t row) const;

 private:
  struct Row {
    std::string label;
    std::string name;
    uint64_t total = 0;
    uint64_t position = 0;
    uint64_t retries = 0;
    std::string step;
    std::string outcome;
    bool written = false;  // a position has come: the writing began
    bool finished = false;
  };
  void Redraw();
  [[nodiscard]] int Percent(const Row& row) const;

  FILE* out_;
  bool redraw_;
  int columns_;
  std::vector<Row> rows_;
  std::vector<std::string> shown_;  // what each drawn line holds
  size_t drawnLines_ = 0;           // lines of the block standing above the cursor
  bool hidden_ = false;
  bool closed_ = false;
};

}  // namespace halvane::cli
