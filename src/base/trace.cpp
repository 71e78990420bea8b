/*
 * Writes printf-style trace text to standard output while a process-wide atomic flag is on,
 * flushing after each call.
 */
#include "base/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace halvane {
namespace {
// Starts true, so tracing runs until SetTraceEnabled(false).
std::atomic<bool> g_traceEnabled{true};
}  // namespace

void SetTraceEnabled(bool enabled) {
  g_traceEnabled.store(enabled);
}

bool TraceEnabled() {
  return g_traceEnabled.load();
}

void Trace(const char* format, ...) {
  if (!TraceEnabled())
    return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fflush(stdout);
}

}  // namespace halvane
