/*
 * Turns the updater's log lines into terminal text. Render builds the uncoloured text: an optional
 * "HH:MM:SS  " stamp, then the text without a trailing "\r\n", passed through SanitizeForTerminal.
 * Print adds the colour and the line end, and flushes. When local time cannot be had, the two time
 * helpers stamp a zeroed std::tm, which gives "00:00:00".
 */
#include "cli/log_line_printer.h"
#include "base/local_time.h"
#include "cli/console_output.h"

#include <string_view>

#include "cli/terminal.h"

namespace halvane::cli {
namespace {

// Only red and blue have a colour; any other value gets null, and Print then writes the line
// plain.
const char* ColourStart(uint32_t colour) {
  switch (colour) {
    case kLogColorRed:
      return "\x1b[31m";
    case kLogColorBlue:
      return "\x1b[34m";
    default:
      return nullptr;
  }
}

}  // namespace

std::string LogLinePrinter::Render(const LogLine& line, const std::tm& localTime) {
  std::string rendered;
  if (line.timeStamped) {
    char stamp[32];
    // At most 10 characters are needed, so 32 is ample; assign copies exactly the n characters
    // strftime reports.
    const size_t n = std::strftime(stamp, sizeof stamp, "%H:%M:%S  ", &localTime);
    rendered.assign(stamp, n);
  }
  std::string_view text = line.text;
  // Only the full pair is cut; a lone "\n" or "\r" is left in the text.
  if (text.ends_with("\r\n"))
    text.remove_suffix(2);
  rendered += SanitizeForTerminal(text);
  return rendered;
}

std::string LogLinePrinter::RenderNow(const LogLine& line) {
  const std::time_t now = std::time(nullptr);
  const std::tm local = ToLocalTime(now).value_or(std::tm{});
  return Render(line, local);
}

std::string LogLinePrinter::TimeStampNow() {
  const std::tm local = ToLocalTime(std::time(nullptr)).value_or(std::tm{});
  char stamp[16];
  const size_t n = std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  return std::string(stamp, n);
}

void LogLinePrinter::Print(const LogLine& line) const {
  const std::string rendered = RenderNow(line);
  // The colour applies only when the printer has colour on and the line's colour maps to an
  // escape.
  const char* start = colour_ ? ColourStart(line.colour) : nullptr;
  if (start != nullptr) {
    // The reset escape comes before the line end, so the colour does not carry into the next line.
    cli::Print(out_, "%s%s\x1b[0m\n", start, rendered.c_str());
  } else {
    cli::Print(out_, "%s\n", rendered.c_str());
  }
  std::fflush(out_);
}

}  // namespace halvane::cli
