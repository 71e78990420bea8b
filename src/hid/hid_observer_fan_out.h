#pragma once

#include <string>
#include <vector>

#include "hid/hid_device_observer.h"

namespace halvane {

// One manager's events told to several observers, in the order they were added. Several runs
// at once each wait for their own keyboard's bootloader among the same arrivals, so every
// run's session hears every arrival; each worker passes over a bootloader in another port.
// UI thread only, like the manager that calls it.
class HidObserverFanOut final : public HidDeviceObserver {
 public:
  void Add(HidDeviceObserver* observer) { observers_.push_back(observer); }

  void OnDeviceArrived(const HidDeviceEntryPtr& entry) override {
    for (HidDeviceObserver* observer : observers_)
      observer->OnDeviceArrived(entry);
  }
  void OnDeviceRemoved(const HidDeviceEntryPtr& entry) override {
    for (HidDeviceObserver* observer : observers_)
      observer->OnDeviceRemoved(entry);
  }
  void OnDeviceDenied(const std::string& path) override {
    for (HidDeviceObserver* observer : observers_)
      observer->OnDeviceDenied(path);
  }

 private:
  std::vector<HidDeviceObserver*> observers_;
};

}  // namespace halvane
