#include <windows.h>

#include <atomic>

#include "cli/interrupt_signal.h"

namespace halvane::cli {
namespace {

std::atomic<unsigned> g_interrupts{0};

// Runs on a thread the system starts for the event. Closing the console, logging off and
// shutting down go on to the default handler: the system ends the process soon after any
// handler returns, so they cannot wait for a transfer.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
    return FALSE;
  g_interrupts.fetch_add(1);
  return TRUE;
}

}  // namespace

InterruptGuard::InterruptGuard() {
  g_interrupts = 0;
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

InterruptGuard::~InterruptGuard() {
  ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

bool InterruptRequested() {
  return g_interrupts.load() != 0;
}

Interrupts TakeInterrupts() {
  return {g_interrupts.exchange(0), 0};
}

}  // namespace halvane::cli
