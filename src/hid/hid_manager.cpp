#include "hid/hid_manager.h"

#include <new>

#include "base/ascii_case.h"

namespace halvane {

CHidManager::CHidManager(HidBackend& backend) : backend_(backend) {}

CHidManager::~CHidManager() {
  // Copy first: RemoveDevice erases from the list being walked.
  const std::vector<HidDeviceEntryPtr> entries = entries_;
  for (const HidDeviceEntryPtr& entry : entries)
    RemoveDevice(entry);
  entries_.clear();
  {
    std::lock_guard lock(pointerMutex_);
    lastArrivedDevice_.reset();
    selectedDevice_.reset();
  }
  // The notification window goes first and its queued releases would go with it; release them
  // here instead so no handle registration outlives the manager.
  std::deque<uint64_t> pending;
  pending.swap(pendingUnregister_);
  for (uint64_t registration : pending)
    backend_.UnregisterHandleNotification(registration);
  if (initialized_) {
    backend_.StopNotifications();
    initialized_ = false;
  }
}

HidDeviceEntryPtr CHidManager::CreateDeviceEntry(const std::string& path) {
  HidDeviceEntry* entry = new (std::nothrow) HidDeviceEntry(path);
  if (entry == nullptr)
    return nullptr;
  return HidDeviceEntryPtr(entry);
}

void CHidManager::DeleteDeviceEntry(const HidDeviceEntryPtr& entry) {
  if (!entry)
    return;
  CloseDevice(*entry);
  // The memory goes with the last owner: a worker may still hold the entry.
}

bool CHidManager::CloseDevice(HidDeviceEntry& entry) {
  if (std::shared_ptr<HidConnection> handle = entry.Handle()) {
    handle->Close();
    entry.SetHandle(nullptr);
  }
  if (entry.handleNotification != 0) {
    // Never released here: CloseDevice also runs while the event of this very registration is
    // being handled.
    pendingUnregister_.push_back(entry.handleNotification);
    entry.handleNotification = 0;
  }
  return true;
}

void CHidManager::RemoveDevice(const HidDeviceEntryPtr& entry) {
  if (!entry)
    return;
  // The caller's reference may be the list's own element, which the erase below destroys.
  const HidDeviceEntryPtr keep = entry;
  CloseDevice(*keep);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (*it != keep)
      continue;
    entries_.erase(it);
    DeleteDeviceEntry(keep);
    std::lock_guard lock(pointerMutex_);
    lastArrivedDevice_.reset();
    return;
  }
}

HidDeviceEntryPtr CHidManager::GetSelectedDevice() const {
  std::lock_guard lock(pointerMutex_);
  return selectedDevice_;
}

void CHidManager::SetSelectedDevice(HidDeviceEntryPtr entry) {
  std::lock_guard lock(pointerMutex_);
  selectedDevice_ = std::move(entry);
}

HidDeviceEntryPtr CHidManager::GetLastArrivedDevice() const {
  std::lock_guard lock(pointerMutex_);
  return lastArrivedDevice_;
}

HidDeviceEntryPtr CHidManager::FindByPath(const std::string& path) const {
  for (const HidDeviceEntryPtr& entry : entries_) {
    if (EqualsIgnoringAsciiCase(entry->devicePath, path))
      return entry;
  }
  return nullptr;
}

HidDeviceEntryPtr CHidManager::FindByHandle(const HidConnection* handle) const {
  // A closed entry has no connection; a null handle must not find it.
  if (handle == nullptr)
    return nullptr;
  const auto key = reinterpret_cast<uintptr_t>(handle);
  for (const HidDeviceEntryPtr& entry : entries_) {
    if (entry->HandleKey() == key)
      return entry;
  }
  return nullptr;
}

}  // namespace halvane
