#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace halvane {

class MainWindowLink;

// Format a line printf-style (texts are UTF-8; %s takes a UTF-8 string) and send it to `window`
// as a LogLineRecord in a copy-data message, waiting until it has been handled. Any thread. A
// format that cannot be applied gives an empty line, not a missing one; a closed window loses it.
void SendLogLine(MainWindowLink& window, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void SendLogLineNoTime(MainWindowLink& window, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Formats like vsnprintf into a string; empty when formatting fails.
[[nodiscard]] std::string FormatText(const char* format, va_list args);

}  // namespace halvane
