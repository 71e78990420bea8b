#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace halvane {

// Format a line printf-style (texts are UTF-8; %s takes a UTF-8 string) and send it to the
// application's main window as a LogLineRecord in a WM_COPYDATA message, waiting until it has
// been handled. Any thread. A format that cannot be applied gives an empty line, not a missing
// one; with no main window the line is lost.
void SendLogLine(uint32_t colour, const char* format, ...) __attribute__((format(printf, 2, 3)));
void SendLogLineNoTime(uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Formats like vsnprintf into a string; empty when formatting fails.
[[nodiscard]] std::string FormatText(const char* format, va_list args);

}  // namespace halvane
