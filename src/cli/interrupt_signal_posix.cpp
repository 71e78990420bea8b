#include "cli/interrupt_signal.h"

#include <atomic>
#include <csignal>

namespace halvane::cli {
namespace {

// Lock-free atomics may be changed from a signal handler.
std::atomic<unsigned> g_interrupts{0};
std::atomic<unsigned> g_terminations{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

struct sigaction g_previousInt {};
struct sigaction g_previousTerm {};
struct sigaction g_previousHup {};

void OnSignal(int signal) {
  (signal == SIGINT ? g_interrupts : g_terminations).fetch_add(1);
}

}  // namespace

InterruptGuard::InterruptGuard() {
  g_interrupts = 0;
  g_terminations = 0;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: the main loop's poll returns at once. No SA_RESETHAND: a quick second
  // signal is counted too, never the default action that ends the process mid-write.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, &g_previousInt);
  sigaction(SIGTERM, &action, &g_previousTerm);
  sigaction(SIGHUP, &action, &g_previousHup);
}

InterruptGuard::~InterruptGuard() {
  sigaction(SIGINT, &g_previousInt, nullptr);
  sigaction(SIGTERM, &g_previousTerm, nullptr);
  sigaction(SIGHUP, &g_previousHup, nullptr);
}

bool InterruptRequested() {
  return g_interrupts.load() != 0 || g_terminations.load() != 0;
}

Interrupts TakeInterrupts() {
  return {g_interrupts.exchange(0), g_terminations.exchange(0)};
}

}  // namespace halvane::cli
