#include <windows.h>

#include <atomic>

#include "cli/interrupt_signal.h"

namespace halvane::cli {
namespace {

std::atomic<bool> g_interrupted{false};

// Runs on a thread the system starts for the event. Ctrl-C and Ctrl-Break are taken once; the
// second, and closing the console, go on to the default handler, which ends the process.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
    return FALSE;
  return g_interrupted.exchange(true) ? FALSE : TRUE;
}

}  // namespace

InterruptGuard::InterruptGuard() {
  g_interrupted = false;
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

InterruptGuard::~InterruptGuard() {
  ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

bool InterruptRequested() {
  return g_interrupted;
}

void RearmInterrupt() {
  // The handler stays installed; only the taken interrupt is forgotten.
  g_interrupted = false;
}

}  // namespace halvane::cli
