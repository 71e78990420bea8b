#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "base/clock.h"
#include "hid/hid_backend.h"
#include "hid/linux/access_retry.h"
#include "hid/linux/hidraw_monitor.h"
#include "hid/linux/raw_hid_device.h"

namespace halvane {

// The HID layer of Linux: hidapi's walk for the interfaces, the hidraw node's own descriptor
// for their reports (hidapi's handle is not safe for a read and a write from two threads), a
// udev monitor for arrivals and removals.
//
// Describe does not open the node: hidraw publishes vendor, product and collections in sysfs,
// so other vendors' nodes, which the user usually may not open, cost nothing. Only Open needs
// read/write access. A denied Open of a node that has just arrived is not final: the node is
// given again as an arrival by ReadEvents every retry step (a timer wakes the event handle)
// until it opens or the access retry window (1.5 s) has passed; only the last refusal counts
// as denied. Nothing waits on the calling thread, which is the UI thread.
//
// hidraw numbers are reused: an arrival at a node that was opened and whose removal has not
// been read (a lost or late event) is given as that node's removal followed by the arrival,
// unless the node still belongs to the device it was opened on (HidDeviceOfHidraw): udev
// repeats "add" for nodes that stay (udevadm trigger, which other packages' install scripts
// run; the event of a node plugged in just before the program listed it), and taking that for a
// new device would close the connection an update is using.
class LinuxHidBackend final : public HidBackend {
 public:
  // Opens a node for reports; on failure says why in `failure` and gives halves not open.
  using Opener = std::function<RawHidDevice(const std::string& path, OpenFailure& failure)>;

  struct Options {
    std::string sysfsClassDir = "/sys/class/hidraw";
    AccessRetryPolicy accessRetry;
    Clock* clock = nullptr;  // the system clock when null
    Opener opener;           // OpenHidrawNode when empty
    // Where arrivals and removals come from; the udev monitor when empty.
    std::function<std::vector<HidEvent>()> eventSource;
  };

  LinuxHidBackend();
  explicit LinuxHidBackend(Options options);
  ~LinuxHidBackend() override;

  [[nodiscard]] bool StartNotifications() override;
  void StopNotifications() override;
  [[nodiscard]] WaitHandle EventHandle() const override;
  [[nodiscard]] std::vector<HidEvent> ReadEvents() override;

  [[nodiscard]] std::optional<std::vector<HidInterfaceSlot>> ListInterfaces() override;
  [[nodiscard]] std::optional<HidDescription> Describe(const std::string& path) override;
  [[nodiscard]] std::shared_ptr<HidConnection> Open(const std::string& path) override;

  // The USB port from sysfs (UsbPortOfHidraw); empty for nodes without a USB device.
  [[nodiscard]] std::string PortOf(const std::string& path) override;

  // Linux has no events of one open node: removals come by path.
  [[nodiscard]] uint64_t RegisterHandleNotification(const HidConnection&) override { return 0; }
  void UnregisterHandleNotification(uint64_t) override {}

  [[nodiscard]] bool LastOpenDeniedAccess() const override { return lastOpenDenied_; }

  // A node that has just appeared: a denial of its next Open is retried. ReadEvents calls it
  // for every arrival.
  void NoteArrival(const std::string& path);

 private:
  void ArmRetryTimer();

  // Walks hidraw now; false when hidapi cannot walk at all.
  bool RefreshInterfaces();

  Options options_;
  Clock& clock_;
  HidrawMonitor monitor_;
  std::vector<std::string> order_;                   // paths of the last walk, in order
  std::map<std::string, HidDescription> described_;  // by path, from the last walk
  std::set<std::string> freshArrivals_;
  std::map<std::string, Clock::TimePoint> retrying_;  // denied fresh nodes: until when
  Clock::TimePoint nextRetry_{};
  // Nodes opened since their last arrival or removal, with the HID device they were opened on.
  std::map<std::string, std::string> opened_;
  int epollFd_ = -1;  // the event handle: the monitor and the retry timer
  int timerFd_ = -1;
  bool lastOpenDenied_ = false;
};

}  // namespace halvane
