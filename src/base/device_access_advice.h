#pragma once

#include <string>
#include <vector>

namespace halvane {

// What to do when one of the maker's interfaces is attached but may not be opened. One line,
// shown as it is by the dialog (in red) and by halvane-flash, so both give the same advice.
[[nodiscard]] std::string DeviceAccessAdvice();
// Where the advice looks for the access rule of the system (Linux): udev's rule folders, then
// the source tree above the program's folder. Windows needs no rule and looks nowhere.
struct AccessRuleSearch {
  std::vector<std::string> ruleFolders;
  std::string programFolder;  // empty: the program is not looked above
  [[nodiscard]] static AccessRuleSearch System();
};
// The advice, naming where the rule is (or comes from) and the command that puts it to work.
[[nodiscard]] std::string DeviceAccessAdvice(const AccessRuleSearch& search);

// What to check when no keyboard is listed because one could not be opened (one sentence).
[[nodiscard]] std::string DeviceAccessCheck();

}  // namespace halvane
