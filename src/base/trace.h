#pragma once

namespace halvane {

// Short trace texts of the dialog program ("bl ", "g15 ", "EXIT_FUNC_TEST", "cnt: %d\n"...) go
// to standard output, never to the window. The dialog keeps them on; the command-line tool
// turns them off so its own output stays clean, unless asked for with --debug.
void SetTraceEnabled(bool enabled);
[[nodiscard]] bool TraceEnabled();

// printf-style; written and flushed at once when tracing is on.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace halvane
