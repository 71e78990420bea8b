#pragma once

#include <chrono>
#include <functional>

#include "base/clock.h"

namespace halvane {

enum class OpenFailure {
  None,          // opened
  AccessDenied,  // EACCES/EPERM: udev has not (yet) given the user the node
  Other,         // gone, not a hidraw node, ...
};

// Right after a hidraw node appears, udev may still be applying the rule that gives the
// logged-in user access to it; an open in that gap is denied. A bootloader that has just
// re-appeared would be lost for good if that first denial were final.
struct AccessRetryPolicy {
  std::chrono::milliseconds window{1500};
  std::chrono::milliseconds step{50};
};

enum class RetryDenied { No, Yes };

// Calls `attempt` until it opens or fails for another reason; with RetryDenied::Yes a denial is
// tried again every `step` until `window` has passed on `clock`. Returns the last outcome.
[[nodiscard]] OpenFailure OpenWithAccessRetry(const std::function<OpenFailure()>& attempt,
                                              Clock& clock, const AccessRetryPolicy& policy,
                                              RetryDenied retry);

}  // namespace halvane
