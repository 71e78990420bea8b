#include "hid/hid_manager.h"

#include "base/ascii_case.h"

namespace halvane {

bool CHidManager::Initialize(HidDeviceObserver* observer) {
  observer_ = observer;
  if (!backend_.StartNotifications())
    return false;
  initialized_ = true;
  return true;
}

WaitHandle CHidManager::EventHandle() const {
  return backend_.EventHandle();
}

void CHidManager::HandleDeviceEvent(const HidEvent& event) {
  if (event.kind == HidEventKind::Arrival) {
    // Only interface events name something that can be opened.
    if (!event.path.empty())
      AddDevice(event.path);
    return;
  }

  if (event.kind == HidEventKind::RemoveComplete && !event.path.empty()) {
    std::erase_if(deniedPaths_,
                  [&](const std::string& p) { return EqualsIgnoringAsciiCase(p, event.path); });
  }
  const HidDeviceEntryPtr entry =
      event.path.empty() ? FindByHandle(event.handle) : FindByPath(event.path);
  if (!entry)
    return;

  switch (event.kind) {
    case HidEventKind::QueryRemove:
      // The entry stays listed and counted; only a removal takes it out.
      CloseDevice(*entry);
      break;
    case HidEventKind::RemovePending:
    case HidEventKind::RemoveComplete:
      RemoveDevice(entry);
      if (observer_ != nullptr)
        observer_->OnDeviceRemoved(entry);
      break;
    case HidEventKind::Arrival:
      break;
  }
}

void CHidManager::ProcessEvents() {
  for (const HidEvent& event : backend_.ReadEvents())
    HandleDeviceEvent(event);

  // The releases that CloseDevice deferred, after the events that caused them.
  std::deque<uint64_t> pending;
  pending.swap(pendingUnregister_);
  for (uint64_t registration : pending)
    backend_.UnregisterHandleNotification(registration);
}

}  // namespace halvane
