#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/clock.h"
#include "hid/hid_backend.h"

namespace halvane {

// What the backend asks of the page, whose WebHID calls are asynchronous and live on the
// browser's main thread. Each member only starts the call and returns; the page reports the
// end through WebHidBackend's OpenDone and WriteDone. webhid_page_emscripten.cpp is the page's;
// tests give their own.
class WebHidPage {
 public:
  virtual ~WebHidPage() = default;
  // HIDDevice.open(), unless the page has it open already.
  virtual void StartOpen(const std::string& path, uint64_t request) = 0;
  // HIDDevice.sendReport(reportId, data).
  virtual void StartSend(const std::string& path, uint8_t reportId, std::span<const uint8_t> data,
                         uint64_t request) = 0;
  // HIDDevice.close() once no connection of the backend uses the device.
  virtual void StartClose(const std::string& path) = 0;
};

// One interface the page has permission for, as WebHID describes it.
struct WebHidDeviceInfo {
  std::string path;  // the page's name for the HIDDevice object
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::string productName;
  std::vector<HidUsage> collections;  // the top-level collections
};

// The chooser's filters (vendor, product where one is required, usage page and usage): the
// interfaces that the matching table takes, and no keyboard or mouse collection, which WebHID
// would refuse anyway.
struct WebHidFilter {
  uint16_t vendorId = 0;
  std::optional<uint16_t> productId;
  HidUsage usage;
};
[[nodiscard]] const std::vector<WebHidFilter>& WebHidChooserFilters();

// A HidBackend over the page's WebHID: the interfaces are the granted devices the page reports
// (getDevices() at start, a pick in the chooser, `connect`), removals come from `disconnect`.
// Writes and reads keep the usual limits on the injected clock; the page's answers arrive on
// the browser's main thread, which never waits here for long (only for the lock).
//
// Threads: the Device*, InputReport, OpenDone and WriteDone calls come from the page's thread;
// the HidBackend members from the UI thread; connections' I/O from the worker.
class WebHidBackend final : public HidBackend {
 public:
  WebHidBackend(WebHidPage& page, Clock& clock);
  ~WebHidBackend() override;
  WebHidBackend(const WebHidBackend&) = delete;
  WebHidBackend& operator=(const WebHidBackend&) = delete;

  // Called (from any thread) whenever an event has become ready for ReadEvents: the page's
  // loop has no descriptor to wait on. Set it before the page reports anything.
  void SetEventCallback(std::function<void()> callback);

  // The page's reports.
  void DeviceAdded(WebHidDeviceInfo device);  // granted and present (again)
  void DeviceRemoved(const std::string& path);
  void InputReport(const std::string& path, uint8_t reportId, std::span<const uint8_t> data);
  void OpenDone(uint64_t request, bool ok, bool accessDenied);
  void WriteDone(uint64_t request, bool ok);

  // Whether a bootloader interface (by the matching table) is among the granted devices now.
  [[nodiscard]] bool HasBootloader() const;

  // HidBackend
  [[nodiscard]] bool StartNotifications() override;
  [[nodiscard]] WaitHandle EventHandle() const override { return {}; }
  [[nodiscard]] std::vector<HidEvent> ReadEvents() override;
  [[nodiscard]] std::optional<std::vector<HidInterfaceSlot>> ListInterfaces() override;
  [[nodiscard]] std::optional<HidDescription> Describe(const std::string& path) override;
  [[nodiscard]] std::shared_ptr<HidConnection> Open(const std::string& path) override;
  [[nodiscard]] uint64_t RegisterHandleNotification(const HidConnection&) override { return 0; }
  void UnregisterHandleNotification(uint64_t) override {}
  [[nodiscard]] bool LastOpenDeniedAccess() const override;

  class Connection;
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace halvane
