#pragma once

#include <chrono>

namespace halvane {

enum class OpenFailure {
  None,          // opened
  AccessDenied,  // EACCES/EPERM: udev has not (yet) given the user the node
  Other,         // gone, not a hidraw node, ...
};

// Right after a hidraw node appears, udev may still be applying the rule that gives the
// logged-in user access to it; an open in that gap is denied. A bootloader that has just
// re-appeared would be lost for good if that first denial were final, so it is tried again
// every `step` until `window` has passed.
struct AccessRetryPolicy {
  std::chrono::milliseconds window{1500};
  std::chrono::milliseconds step{50};
};

}  // namespace halvane
