#pragma once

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
};

}  // namespace halvane
