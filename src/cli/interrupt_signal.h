#pragma once

namespace halvane::cli {

// The signals that came since the last TakeInterrupts, counted: two Ctrl-C that come before the
// main loop looks are two, not one.
struct Interrupts {
  unsigned interrupts = 0;    // Ctrl-C (SIGINT), on Windows also Ctrl-Break
  unsigned terminations = 0;  // the terminal hung up (SIGHUP) or the process was asked to end
                              // (SIGTERM); POSIX only
  [[nodiscard]] bool Any() const { return interrupts != 0 || terminations != 0; }
};

// While one exists, Ctrl-C, SIGHUP and SIGTERM (on Windows Ctrl-C and Ctrl-Break) no longer end
// the process: they are counted for the main loop, which stops a running update between two
// steps, or lets a transfer finish first. Every one of them is counted, however quickly they
// follow each other, so none ends the process without the update's stop.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
};

// Whether signals came that TakeInterrupts has not taken yet.
[[nodiscard]] bool InterruptRequested();
// The signals that came since the last call, and forgets them.
[[nodiscard]] Interrupts TakeInterrupts();

}  // namespace halvane::cli
