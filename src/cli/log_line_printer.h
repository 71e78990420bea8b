#pragma once

#include <cstdio>
#include <ctime>
#include <string>

#include "messaging/log_line_record.h"

namespace halvane::cli {

// Prints the updater's log lines the way the dialog's log list shows them: "%H:%M:%S  " before
// a time-stamped line, the text alone otherwise. A text's trailing "\r\n" (several of the
// dialog's texts carry one) becomes the line end. Red and blue lines are coloured only when
// `colour` is set.
class LogLinePrinter {
 public:
  LogLinePrinter(FILE* out, bool colour) : out_(out), colour_(colour) {}

  void Print(const LogLine& line) const;
  [[nodiscard]] FILE* stream() const { return out_; }

  // The line as printed, without colour and line end, stamped with `localTime`.
  [[nodiscard]] static std::string Render(const LogLine& line, const std::tm& localTime);
  // Render, stamped with the local time now.
  [[nodiscard]] static std::string RenderNow(const LogLine& line);
  // The stamp alone, "HH:MM:SS", of the local time now.
  [[nodiscard]] static std::string TimeStampNow();

 private:
  FILE* out_;
  bool colour_;
};

}  // namespace halvane::cli
