#pragma once

#include <string>

namespace halvane {

// What to do when one of the maker's interfaces is attached but may not be opened. One line,
// shown as it is by the dialog (in red) and by halvane-flash, so both give the same advice.
[[nodiscard]] std::string DeviceAccessAdvice();
// What to check when no keyboard is listed because one could not be opened (one sentence).
[[nodiscard]] std::string DeviceAccessCheck();

}  // namespace halvane
