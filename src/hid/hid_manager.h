#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hid/hid_backend.h"
#include "hid/hid_device_entry.h"
#include "hid/hid_device_observer.h"

namespace halvane {

// The first row that fits gives the mode; nullopt when no row fits.
//   0x2B71  0xFF60/0x61  any product     -> HidDeviceMode::RawHid
//   0x2B71  0x008C/0x01  product 0xD000  -> HidDeviceMode::Bootloader
//   0x2B71  0x008C/0x01  other product   -> HidDeviceMode::Vendor
//   0x2A6F  0x008C/0x01  product 0xD000  -> HidDeviceMode::Bootloader
[[nodiscard]] std::optional<HidDeviceMode> MatchInterface(uint16_t vendorId, uint16_t productId,
                                                          HidUsage usage);

struct HidMatch {
  HidDeviceMode mode = HidDeviceMode::None;
  HidUsage usage;  // the collection that fitted
};

// An interface with several top-level collections: the rows are tried in the order above, and
// a row fits when any of the collections fits it. nullopt when no row fits any collection.
[[nodiscard]] std::optional<HidMatch> MatchDescription(const HidDescription& description);

// The list of the maker's attached, open HID interfaces, and the handling of their arrival and
// removal. One per process, owned by the update context.
//
// Thread safety: the list changes on the UI thread only. GetSelectedDevice and
// GetLastArrivedDevice may be called from the worker; everything else is UI thread only.
class CHidManager {
 public:
  explicit CHidManager(HidBackend& backend);
  ~CHidManager();  // teardown; the owner is not told
  CHidManager(const CHidManager&) = delete;
  CHidManager& operator=(const CHidManager&) = delete;

  HidDeviceEntryPtr CreateDeviceEntry(const std::string& path);
  void DeleteDeviceEntry(const HidDeviceEntryPtr& entry);

  bool CloseDevice(HidDeviceEntry& entry);
  void RemoveDevice(const HidDeviceEntryPtr& entry);

  // Enumeration and matching.
  void EnumerateDevices();
  void AddDevice(const std::string& path);
  [[nodiscard]] bool OpenDevice(HidDeviceEntry& entry);

  // Notifications. Initialize starts the backend's event source with `observer` (may be null)
  // as the one told of arrivals and removals; false when the source cannot be started.
  [[nodiscard]] bool Initialize(HidDeviceObserver* observer);
  // The handling of one device event (what the notification window's procedure does).
  void HandleDeviceEvent(const HidEvent& event);
  // Reads the backend's ready events and handles them, then releases the handle
  // registrations whose release was deferred. Call when EventHandle() is signalled (and now and
  // then for backends whose events come due with time).
  void ProcessEvents();
  [[nodiscard]] WaitHandle EventHandle() const;

  [[nodiscard]] HidDeviceEntryPtr GetSelectedDevice() const;
  void SetSelectedDevice(HidDeviceEntryPtr entry);
  [[nodiscard]] HidDeviceEntryPtr GetLastArrivedDevice() const;
  [[nodiscard]] static HidDeviceMode GetMode(const HidDeviceEntry& entry) { return entry.mode; }

  // The list, in the order the entries were added.
  [[nodiscard]] const std::vector<HidDeviceEntryPtr>& Entries() const { return entries_; }
  [[nodiscard]] int deviceCount() const { return static_cast<int>(entries_.size()); }
  [[nodiscard]] HidBackend& Backend() { return backend_; }
  [[nodiscard]] bool IsInitialized() const { return initialized_; }
  // Whether one of the maker's interfaces is attached but could not be opened for lack of
  // permission (its removal clears it).
  [[nodiscard]] bool AnyOpenDenied() const { return !deniedPaths_.empty(); }

 private:
  HidDeviceEntryPtr FindByPath(const std::string& path) const;
  HidDeviceEntryPtr FindByHandle(const HidConnection* handle) const;

  HidBackend& backend_;
  HidDeviceObserver* observer_ = nullptr;
  bool initialized_ = false;
  std::vector<HidDeviceEntryPtr> entries_;
  std::vector<std::string> deniedPaths_;  // matched, present, refused
  // Handle registrations of closed entries, released once the event being handled is done:
  // CloseDevice may run inside the handling of that very registration's event.
  std::deque<uint64_t> pendingUnregister_;
  mutable std::mutex pointerMutex_;
  HidDeviceEntryPtr selectedDevice_;
  HidDeviceEntryPtr lastArrivedDevice_;
};

}  // namespace halvane
