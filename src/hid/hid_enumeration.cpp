#include "hid/hid_manager.h"

#include "base/ascii_case.h"

namespace halvane {

void CHidManager::EnumerateDevices() {
  const std::optional<std::vector<HidInterfaceSlot>> slots = backend_.ListInterfaces();
  if (!slots)
    return;
  for (const HidInterfaceSlot& slot : *slots) {
    if (!slot.ok)
      continue;
    AddDevice(slot.path);
  }
}

void CHidManager::AddDevice(const std::string& path) {
  if (FindByPath(path))
    return;
  // Tried again at each appearance: the rule may have been installed meanwhile.
  std::erase_if(deniedPaths_,
                [&](const std::string& p) { return EqualsIgnoringAsciiCase(p, path); });
  HidDeviceEntryPtr entry = CreateDeviceEntry(path);
  if (!entry)
    return;
  if (!OpenDevice(*entry)) {
    // A match that the system would not let us open is the maker's interface out of reach;
    // the front ends say how to grant access.
    const bool denied = entry->mode != HidDeviceMode::None && backend_.LastOpenDeniedAccess();
    DeleteDeviceEntry(entry);
    if (denied) {
      deniedPaths_.push_back(path);
      if (observer_ != nullptr)
        observer_->OnDeviceDenied(path);
    }
    return;
  }
  entries_.push_back(entry);
  {
    std::lock_guard lock(pointerMutex_);
    lastArrivedDevice_ = entry;
  }
  // The owner hears of the entry before its handle registration exists.
  if (observer_ != nullptr)
    observer_->OnDeviceArrived(entry);

  // The owner's handler may have closed the entry meanwhile.
  const std::shared_ptr<HidConnection> handle = entry->Handle();
  if (!handle)
    return;
  const uint64_t registration = backend_.RegisterHandleNotification(*handle);
  if (registration != 0)
    entry->handleNotification = registration;
}

bool CHidManager::OpenDevice(HidDeviceEntry& entry) {
  if (entry.devicePath.empty())
    return false;

  // The plain open: only the attributes and collections are read through it.
  const std::optional<HidDescription> description = backend_.Describe(entry.devicePath);
  if (!description)
    return false;
  entry.attributes = *description;

  const std::optional<HidMatch> match = MatchDescription(*description);
  if (!match) {
    CloseDevice(entry);
    return false;
  }
  entry.mode = match->mode;
  entry.caps = match->usage;

  // The second open is the one all reports go through.
  std::shared_ptr<HidConnection> connection = backend_.Open(entry.devicePath);
  if (!connection) {
    CloseDevice(entry);
    return false;
  }
  entry.SetHandle(std::move(connection));
  entry.port = backend_.PortOf(entry.devicePath);
  return true;
}

}  // namespace halvane
