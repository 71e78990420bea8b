#pragma once

namespace halvane {

// Short trace texts of the dialog program ("bl ", "g15 ", "EXIT_FUNC_TEST", "cnt: %d\n"...) go
// to standard output, never to the window. Every program turns them on only with its --debug:
// a terminal that started the dialog, or a script reading the command-line tool, wants none.
void SetTraceEnabled(bool enabled);
[[nodiscard]] bool TraceEnabled();

// printf-style; written and flushed at once when tracing is on.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace halvane
