#pragma once

#include <optional>

#include "base/clock.h"

namespace halvane::cli {

// Ctrl-C while the firmware is being written would leave the device in its bootloader, so the
// first one there only warns; a second within the window stops the update. Outside the
// transfer a single Ctrl-C stops at once, as before.
class InterruptConfirmation {
 public:
  enum class Decision { Stop, Warn };
  static constexpr Clock::Duration kWindow{5000};

  // An interrupt came at `now`; `transferUnderway` tells whether stopping now leaves the
  // device half-written.
  [[nodiscard]] Decision OnInterrupt(bool transferUnderway, Clock::TimePoint now);

 private:
  std::optional<Clock::TimePoint> warnedAt_;
};

}  // namespace halvane::cli
