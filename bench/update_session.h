#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/clock.h"
#include "hid/sim/simulated_bus.h"

namespace halvane::bench {

struct UpdateSessionResult {
  bool completed = false;         // the worker reached its completion line
  uint32_t progressMessages = 0;  // WM_UPGRADE_PROGRESS handled (range and positions)
  uint32_t logLines = 0;          // kCopyDataMessage handled
};

// One whole update of the firmware file at `path` on the application interface of the only
// keyboard of `bus`, driven as a front end drives it: the update context, HID manager and update
// session on this thread, the worker on its own, and this thread pumping a main-window link
// whose handler counts and discards what it gets (log lines, progress, states). Returns when
// the worker has ended.
[[nodiscard]] UpdateSessionResult RunUpdateSession(SimulatedBus& bus, Clock& clock,
                                                   const std::string& path);

// The same for every keyboard of `bus` at once, as `update --all` runs them: one HID manager,
// and for each keyboard its own context, session, worker and link, every arrival told to every
// session. One result per keyboard, in the order of the bus.
[[nodiscard]] std::vector<UpdateSessionResult> RunUpdateSessions(SimulatedBus& bus, Clock& clock,
                                                                 const std::string& path);

}  // namespace halvane::bench
