#pragma once

#include <optional>

#include "base/clock.h"
#include "cli/interrupt_signal.h"

namespace halvane::cli {

// Ctrl-C while the firmware is being written would leave the device in its bootloader, so the
// first one there only warns; a second within the window stops the update. Outside the
// transfer a single Ctrl-C stops at once, as before. A hang-up or a request to end (SIGHUP,
// SIGTERM) comes from no one who could answer a warning: outside the transfer it stops at once,
// during it the transfer finishes first and the tool ends after it.
class InterruptConfirmation {
 public:
  enum class Decision {
    None,         // nothing came
    Stop,         // stop the update now
    Warn,         // say that a second Ctrl-C stops it; go on
    FinishFirst,  // go on to the transfer's end, then end without waiting for more
  };
  static constexpr Clock::Duration kWindow{5000};

  // An interrupt came at `now`; `transferUnderway` tells whether stopping now leaves the
  // device half-written.
  [[nodiscard]] Decision OnInterrupt(bool transferUnderway, Clock::TimePoint now);
  // Each of `signals`, in turn, as they came at `now`; the weightiest decision (Stop, then
  // Warn, then FinishFirst).
  [[nodiscard]] Decision OnSignals(const Interrupts& signals, bool transferUnderway,
                                   Clock::TimePoint now);
  // A hang-up or a request to end came: once the update has ended, the tool ends too.
  [[nodiscard]] bool EndRequested() const { return endRequested_; }

 private:
  std::optional<Clock::TimePoint> warnedAt_;
  bool endRequested_ = false;
};

}  // namespace halvane::cli
