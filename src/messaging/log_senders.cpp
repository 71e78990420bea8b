/*
 * Turns printf-style arguments into a UTF-8 line and delivers it to the main window as a copy-data
 * log record, blocking in Send; the two senders differ only in the kind word, 1 for time-stamped
 * and 0 for not.
 */
#include "messaging/log_senders.h"

#include <cstdio>

#include "base/code_page.h"
#include "messaging/log_line_record.h"
#include "messaging/main_window_link.h"
#include "messaging/window_messages.h"

namespace halvane {

std::string FormatText(const char* format, va_list args) {
  if (format == nullptr)
    return {};
  va_list measure;
  va_copy(measure, args);
  // The measuring pass works on a copy because a va_list cannot be read twice; n leaves out the
  // terminator.
  const int n = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  // An empty result and an encoding error (negative n) both come back as an empty string.
  if (n <= 0)
    return {};
  std::string text(static_cast<size_t>(n) + 1, '\0');
  // A length that differs from the measured one is treated as a failure.
  if (std::vsnprintf(text.data(), text.size(), format, args) != n)
    return {};
  text.resize(static_cast<size_t>(n));
  return text;
}

namespace {

void SendRecord(MainWindowLink& window, uint16_t kind, uint32_t colour, const std::string& text) {
  const std::vector<uint8_t> record = MakeLogLineRecord(kind, colour, Utf8ToUtf16(text));
  (void)window.Send(kCopyDataMessage, 0, static_cast<int64_t>(kLogRecordDataTag), record);
}

}  // namespace

void SendLogLine(MainWindowLink& window, uint32_t colour, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatText(format, args);
  va_end(args);
  SendRecord(window, 1, colour, text);
}

void SendLogLineNoTime(MainWindowLink& window, uint32_t colour, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatText(format, args);
  va_end(args);
  SendRecord(window, 0, colour, text);
}

}  // namespace halvane
