#include "base/device_access_advice.h"

namespace halvane {

AccessRuleSearch AccessRuleSearch::System() {
  return {};
}

std::string DeviceAccessAdvice(const AccessRuleSearch& /*search*/) {
  return DeviceAccessAdvice();
}

std::string DeviceAccessAdvice() {
  // Windows needs no rule for vendor collections; a refusal means that another program holds
  // the interface exclusively.
  return "A keyboard is attached but its HID interface cannot be opened (access denied). "
         "Close other programs that configure the keyboard, then plug it in again.";
}

std::string DeviceAccessCheck() {
  return "Check that no other program holds the keyboard (see the red line).";
}

}  // namespace halvane
