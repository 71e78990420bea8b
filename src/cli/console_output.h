#pragma once

#include <cstdio>
#include <string_view>

// Format checks for Print: mingw-w64's own printf (which libstdc++ selects) follows the GNU
// conventions, not the system C runtime's.
#if defined(__MINGW_PRINTF_FORMAT)
#define HALVANE_PRINTF_FORMAT(fmt, args) __attribute__((format(__MINGW_PRINTF_FORMAT, fmt, args)))
#else
#define HALVANE_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#endif

namespace halvane::cli {

// All of the tool's text is UTF-8 inside. Where it ends up differs: a POSIX terminal takes the
// bytes; a Windows console takes UTF-16 (WriteConsoleW), whatever its code page, and a pipe or a
// file on Windows gets the UTF-8 bytes unchanged, with "\n" line ends as on Linux, so a script
// reads the same output on both.

// Sets up standard output and error for that, once at start.
void PrepareStandardStreams();

// Writes `utf8` to `stream` (stdout or stderr) as it stands; nothing is appended.
void WriteText(FILE* stream, std::string_view utf8);

// printf-style into WriteText.
void Print(FILE* stream, const char* format, ...) HALVANE_PRINTF_FORMAT(2, 3);

}  // namespace halvane::cli
