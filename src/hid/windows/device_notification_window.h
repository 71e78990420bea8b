#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "hid/hid_backend.h"
#include "hid/windows/win32_hid.h"

namespace halvane {

// The message-only window that receives the system's device-change notifications: one
// registration for arrivals and removals of any HID interface, and one for each open
// connection's handle (query-remove, remove-pending, remove-complete of that handle).
//
// Threads: everything runs on the thread that called Start(), which owns the window; its
// message loop delivers WM_DEVICECHANGE to the window procedure, which queues the events for
// TakeEvents().
class DeviceNotificationWindow {
 public:
  DeviceNotificationWindow() = default;
  ~DeviceNotificationWindow();
  DeviceNotificationWindow(const DeviceNotificationWindow&) = delete;
  DeviceNotificationWindow& operator=(const DeviceNotificationWindow&) = delete;

  // Creates the window and registers for the HID interface class. False when the registration
  // cannot be made (nothing is left behind then). Starting a started window does nothing.
  [[nodiscard]] bool Start();
  // Destroys the window, then ends the class registration and any handle registration left.
  // Idempotent.
  void Stop();
  [[nodiscard]] HWND Window() const { return window_; }

  // Registers for the events of `file`, which `connection` reads and writes through; the
  // events then name `connection`. 0 when there is no window or the system refuses.
  [[nodiscard]] uint64_t RegisterHandle(HANDLE file, const HidConnection* connection);
  void UnregisterHandle(uint64_t registration);

  // The queued events, oldest first.
  [[nodiscard]] std::vector<HidEvent> TakeEvents();
  // Called by the window procedure right after it queued events, so they can be handled before
  // the notification is answered: Windows removes a device only once every handle to it is
  // closed, and it asks (query-remove) only while the notification is being handled.
  void SetEventsQueuedCallback(std::function<void()> callback) {
    eventsQueued_ = std::move(callback);
  }

 private:
  struct HandleRegistration {
    HDEVNOTIFY notification = nullptr;
    HANDLE file = nullptr;
    const HidConnection* connection = nullptr;
  };

  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void OnDeviceChange(WPARAM code, LPARAM record);
  const HidConnection* ConnectionOf(const DEV_BROADCAST_HANDLE& record) const;

  HWND window_ = nullptr;
  HDEVNOTIFY interfaceNotification_ = nullptr;
  std::map<uint64_t, HandleRegistration> handles_;
  uint64_t nextRegistration_ = 1;
  std::deque<HidEvent> events_;
  std::function<void()> eventsQueued_;
};

}  // namespace halvane
