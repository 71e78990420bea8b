#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halvane {

// The log's lines as plain text, time stamps included, for copying and saving. Kept apart from
// the view's rows so that every view copies and saves the same text. All lines share one
// buffer: a long session's log costs its bytes and one offset per line.
class LogText {
 public:
  // Appends one entry. A line break inside it would split it in the copied text, so line
  // breaks at its end are dropped and any others become spaces.
  void Append(std::string_view line);

  [[nodiscard]] size_t LineCount() const { return ends_.size(); }
  [[nodiscard]] std::string_view Line(size_t index) const;

  // Every line, each followed by "\n".
  [[nodiscard]] std::string All() const;
  // The lines at `rows` (ascending, as a view reports its selection; rows that do not exist
  // are skipped), each followed by "\n".
  [[nodiscard]] std::string Rows(std::span<const int> rows) const;

 private:
  std::string text_;          // the lines back to back
  std::vector<size_t> ends_;  // where each line ends in text_
};

}  // namespace halvane
