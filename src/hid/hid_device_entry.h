#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "hid/hid_backend.h"

namespace halvane {

enum class HidDeviceMode : uint8_t {
  None = 0,
  Bootloader = 1,
  RawHid = 2,
  Vendor = 3,
};

// One opened and matched HID interface of the maker.
//
// Entries are shared (std::shared_ptr): the list owns them, but the update worker may still
// hold one after the UI thread removed it. Such an entry has no connection any more and every
// transaction on it fails.
//
// Everything but the connection is written on the UI thread before the entry is published in
// the list and only read afterwards.
class HidDeviceEntry {
 public:
  explicit HidDeviceEntry(std::string path) : devicePath(std::move(path)) {}

  const std::string devicePath;  // compared without regard to case
  HidDescription attributes;     // from the plain open, the product string with them
  HidUsage caps;                 // the collection that matched
  HidDeviceMode mode = HidDeviceMode::None;
  // The physical port the device sits in, as the backend names it (HidBackend::PortOf): the
  // same for a keyboard's application firmware and its bootloader. Empty when unknown.
  std::string port;
  uint64_t handleNotification = 0;  // UI thread only; 0 when there is none

  // The connection for reports; null when closed. Any thread.
  [[nodiscard]] std::shared_ptr<HidConnection> Handle() const {
    std::lock_guard lock(mutex_);
    return handle_;
  }
  void SetHandle(std::shared_ptr<HidConnection> handle) {
    std::lock_guard lock(mutex_);
    handle_ = std::move(handle);
  }
  // Identifies the current connection (what the dialog keeps as an item's data); 0 when closed.
  [[nodiscard]] uintptr_t HandleKey() const {
    std::lock_guard lock(mutex_);
    return reinterpret_cast<uintptr_t>(handle_.get());
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<HidConnection> handle_;
};

using HidDeviceEntryPtr = std::shared_ptr<HidDeviceEntry>;

}  // namespace halvane
