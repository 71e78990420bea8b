#pragma once

#include <cstdint>
#include <string>

#include "base/clock.h"
#include "hid/sim/simulated_bus.h"

namespace halvane::bench {

struct UpdateSessionResult {
  bool completed = false;         // the worker reached its completion line
  uint32_t progressMessages = 0;  // WM_UPGRADE_PROGRESS handled (range and positions)
  uint32_t logLines = 0;          // WM_COPYDATA handled
};

// One whole update of the firmware file at `path` on the application interface of the only
// keyboard of `bus`, driven as a front end drives it: the update context and HID manager on
// this thread, RunUpgrade on its worker, and this thread pumping a main-window link whose
// handler forwards bootloader arrivals to the worker and otherwise discards what it gets (log
// lines, progress, states). Returns when the worker has ended. Takes the process's main
// window for its duration.
[[nodiscard]] UpdateSessionResult RunUpdateSession(SimulatedBus& bus, Clock& clock,
                                                   const std::string& path);

}  // namespace halvane::bench
