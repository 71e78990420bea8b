#include "hid/linux/hidraw_monitor.h"

#include <libudev.h>
#include <unistd.h>

namespace halvane {

namespace {
constexpr int kReceiveBufferSize = 4 * 1024 * 1024;
}  // namespace

HidrawMonitor::~HidrawMonitor() {
  Stop();
}

bool HidrawMonitor::Start() {
  if (monitor_ != nullptr)
    return true;
  udev_ = udev_new();
  if (udev_ == nullptr)
    return false;
  // The "udev" source delivers events after the rules ran, so the node exists and has had its
  // access set (or is about to: the backend still retries a denied open briefly). Without
  // udevd the kernel's events are all there is; devtmpfs has made the node before the kernel
  // sends its event.
  const UeventSource source = ChooseUeventSource(udevControlPath_);
  monitor_ = udev_monitor_new_from_netlink(udev_, source == UeventSource::Udev ? "udev" : "kernel");
  // A keyboard switching firmware, or a hub replugged, sends a burst of events while the UI
  // thread may be busy; the default socket buffer can overflow, and a lost removal leaves a dead
  // entry behind. Refused without the privilege to go past the system's limit: kept as it is.
  if (monitor_ != nullptr)
    (void)udev_monitor_set_receive_buffer_size(monitor_, kReceiveBufferSize);
  if (monitor_ == nullptr ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor_) < 0 || udev_monitor_get_fd(monitor_) < 0) {
    Stop();
    return false;
  }
  source_ = source;
  return true;
}

void HidrawMonitor::Stop() {
  if (monitor_ != nullptr)
    udev_monitor_unref(monitor_);
  monitor_ = nullptr;
  if (udev_ != nullptr)
    udev_unref(udev_);
  udev_ = nullptr;
  source_.reset();
}

int HidrawMonitor::Fd() const {
  return monitor_ == nullptr ? -1 : udev_monitor_get_fd(monitor_);
}

std::vector<HidEvent> HidrawMonitor::Read() {
  std::vector<HidEvent> events;
  if (monitor_ == nullptr)
    return events;
  // The monitor's socket is non-blocking: receiving ends with null once nothing is left.
  while (struct udev_device* device = udev_monitor_receive_device(monitor_)) {
    const char* action = udev_device_get_action(device);
    if (action != nullptr) {
      if (std::optional<HidEvent> event =
              EventFromUdevAction(action, udev_device_get_devnode(device))) {
        events.push_back(std::move(*event));
      }
    }
    udev_device_unref(device);
  }
  return events;
}

UeventSource ChooseUeventSource(const std::string& udevControlPath) {
  return ::access(udevControlPath.c_str(), F_OK) == 0 ? UeventSource::Udev : UeventSource::Kernel;
}

std::optional<HidEvent> EventFromUdevAction(std::string_view action, const char* devnode) {
  if (devnode == nullptr || *devnode == '\0')
    return std::nullopt;
  if (action == "add")
    return HidEvent{HidEventKind::Arrival, devnode, nullptr};
  if (action == "remove")
    return HidEvent{HidEventKind::RemoveComplete, devnode, nullptr};
  return std::nullopt;
}

}  // namespace halvane
