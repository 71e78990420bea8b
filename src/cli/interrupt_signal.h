#pragma once

namespace halvane::cli {

// While one exists, Ctrl-C (SIGINT) and SIGTERM, on Windows Ctrl-C and Ctrl-Break, no longer end
// the process: they set a flag the main loop looks at, so a running update can be stopped
// between two steps. A second one ends the process the ordinary way, for a user who does not
// want to wait.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
};

[[nodiscard]] bool InterruptRequested();
// Forgets the interrupt that came and listens for the next one again (instead of letting it
// end the process): for an interrupt the tool has answered by going on.
void RearmInterrupt();

}  // namespace halvane::cli
