#include "cli/interrupt_signal.h"

#include <csignal>

namespace halvane::cli {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;
struct sigaction g_previousInt {};
struct sigaction g_previousTerm {};

void OnSignal(int) {
  g_interrupted = 1;
}

void InstallHandler(struct sigaction* previousInt, struct sigaction* previousTerm) {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: the main loop's poll returns at once. SA_RESETHAND: the second signal ends
  // the process.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, previousInt);
  sigaction(SIGTERM, &action, previousTerm);
}

}  // namespace

InterruptGuard::InterruptGuard() {
  g_interrupted = 0;
  InstallHandler(&g_previousInt, &g_previousTerm);
}

InterruptGuard::~InterruptGuard() {
  sigaction(SIGINT, &g_previousInt, nullptr);
  sigaction(SIGTERM, &g_previousTerm, nullptr);
}

bool InterruptRequested() {
  return g_interrupted != 0;
}

void RearmInterrupt() {
  InstallHandler(nullptr, nullptr);
  g_interrupted = 0;
}

}  // namespace halvane::cli
