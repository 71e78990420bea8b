#include "base/device_access_advice.h"

namespace halvane {

std::string DeviceAccessAdvice() {
  // The rule is what gives the user at the seat read/write access to the hidraw nodes; an
  // installed rule takes effect only once udev reloads and re-runs it.
  return "A keyboard is attached but its HID interface cannot be opened (permission denied). "
         "Install the udev rule 70-halvane-updater.rules to /etc/udev/rules.d, then run "
         "\"sudo udevadm control --reload && sudo udevadm trigger\" and plug the keyboard in "
         "again.";
}

std::string DeviceAccessCheck() {
  return "Check the udev rule 70-halvane-updater.rules (see the red line).";
}

}  // namespace halvane
