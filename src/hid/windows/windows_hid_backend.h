#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/clock.h"
#include "hid/hid_backend.h"
#include "hid/windows/device_notification_window.h"
#include "hid/windows/usb_port.h"

namespace halvane {

// The HID layer of Windows: SetupAPI walks the HID interface class, the HID class driver gives
// attributes, capabilities and the product string, reports go through overlapped ReadFile and
// WriteFile with limits, and arrivals and removals come as WM_DEVICECHANGE to a message-only
// window.
//
// Events: there is no handle to wait on, so EventHandle() is not Valid(). The window belongs to the
// thread that called StartNotifications (the UI thread), and that thread's Win32 message loop
// delivers its notifications; the front end calls the manager's ProcessEvents after dispatching
// messages, or, better, from SetEventsQueuedCallback, which runs inside the notification itself.
class WindowsHidBackend final : public HidBackend {
 public:
  struct Options {
    Clock* clock = nullptr;  // the system clock when null; measures the report limits
    // Where PortOf looks; the configuration manager's tree when null.
    std::shared_ptr<DeviceTree> deviceTree;
  };

  WindowsHidBackend();
  explicit WindowsHidBackend(Options options);
  ~WindowsHidBackend() override;

  [[nodiscard]] bool StartNotifications() override;
  void StopNotifications() override;
  [[nodiscard]] WaitHandle EventHandle() const override { return {}; }
  [[nodiscard]] std::vector<HidEvent> ReadEvents() override;

  [[nodiscard]] std::optional<std::vector<HidInterfaceSlot>> ListInterfaces() override;
  // The plain open (synchronous, read/write access) and the HID class queries.
  [[nodiscard]] std::optional<HidDescription> Describe(const std::string& path) override;
  // The overlapped open; its report lengths come from the interface's capabilities.
  [[nodiscard]] std::shared_ptr<HidConnection> Open(const std::string& path) override;

  // Only connections this backend opened have a handle to register; 0 for others.
  [[nodiscard]] uint64_t RegisterHandleNotification(const HidConnection& connection) override;
  void UnregisterHandleNotification(uint64_t registration) override;

  [[nodiscard]] bool LastOpenDeniedAccess() const override { return lastOpenDenied_; }

  // The location path of the USB device behind the interface (UsbPortOfInterface).
  [[nodiscard]] std::string PortOf(const std::string& path) override;

  // UI thread; see the class comment. Typically [&manager] { manager.ProcessEvents(); }.
  void SetEventsQueuedCallback(std::function<void()> callback);
  // The notification window (null until StartNotifications), for tests that feed it messages.
  [[nodiscard]] HWND NotificationWindow() const { return notifications_.Window(); }

 private:
  Clock& clock_;
  std::shared_ptr<DeviceTree> deviceTree_;
  DeviceNotificationWindow notifications_;
  bool lastOpenDenied_ = false;
};

}  // namespace halvane
