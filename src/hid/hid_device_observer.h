#pragma once

#include <string>

#include "hid/hid_device_entry.h"

namespace halvane {

// What the owner of the HID manager hears of the list. Called synchronously on the UI thread,
// from inside the manager's enumeration and event handling, after the list has changed.
class HidDeviceObserver {
 public:
  virtual ~HidDeviceObserver() = default;

  // `entry` was added to the list and is now the last arrived device. Its handle notification
  // is registered only after this returns, so the observer may still close the entry.
  virtual void OnDeviceArrived(const HidDeviceEntryPtr& entry) = 0;
  // `entry` was taken out of the list; it has no connection any more.
  virtual void OnDeviceRemoved(const HidDeviceEntryPtr& entry) = 0;
  // One of the maker's interfaces is there at `path` but could not be opened for lack of
  // permission (Linux: no access to its hidraw node). Not listed; told once per appearance.
  virtual void OnDeviceDenied(const std::string& /*path*/) {}
};

}  // namespace halvane
