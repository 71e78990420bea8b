/*
 * Stores log entries in one string plus an end offset per line; Append writes both, and Line, All
 * and Rows slice lines back out by those offsets.
 */
#include "ui/log_text.h"

namespace halvane {

void LogText::Append(std::string_view line) {
  // Trailing breaks go first, so "ok\r\n" is stored as "ok" rather than "ok" followed by two
  // spaces.
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  const size_t start = text_.size();
  text_.append(line);
  for (size_t i = start; i < text_.size(); ++i) {
    if (text_[i] == '\n' || text_[i] == '\r')
      text_[i] = ' ';
  }
  ends_.push_back(text_.size());
}

std::string_view LogText::Line(size_t index) const {
  const size_t begin = index == 0 ? 0 : ends_[index - 1];
  return std::string_view(text_).substr(begin, ends_[index] - begin);
}

std::string LogText::All() const {
  std::string all;
  // One extra byte per line for its "\n".
  all.reserve(text_.size() + ends_.size());
  for (size_t i = 0; i < ends_.size(); ++i) {
    all.append(Line(i));
    all.push_back('\n');
  }
  return all;
}

std::string LogText::Rows(std::span<const int> rows) const {
  std::string text;
  for (const int row : rows) {
    if (row < 0 || static_cast<size_t>(row) >= ends_.size())
      continue;
    text.append(Line(static_cast<size_t>(row)));
    text.push_back('\n');
  }
  return text;
}

}  // namespace halvane
