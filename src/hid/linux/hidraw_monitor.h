#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "hid/hid_backend.h"

struct udev;
struct udev_monitor;

namespace halvane {

// The event source of the Linux backend: a udev monitor on the hidraw subsystem. Linux gives
// no query-remove and no per-handle events; a hidraw node's add and remove are reported by its
// devnode (/dev/hidrawN), the same path the interface walk gives.
class HidrawMonitor {
 public:
  HidrawMonitor() = default;
  ~HidrawMonitor();
  HidrawMonitor(const HidrawMonitor&) = delete;
  HidrawMonitor& operator=(const HidrawMonitor&) = delete;

  // False when the monitor cannot be set up. Starting a started monitor does nothing.
  [[nodiscard]] bool Start();
  // Idempotent.
  void Stop();
  // Readable while events wait; -1 when not started.
  [[nodiscard]] int Fd() const;
  // The events that are ready, oldest first; never blocks.
  [[nodiscard]] std::vector<HidEvent> Read();

 private:
  struct udev* udev_ = nullptr;
  struct udev_monitor* monitor_ = nullptr;
};

// The event a udev action on a hidraw node stands for; nullopt for actions that neither add
// nor remove a node ("change", "bind", ...) and for events without a devnode.
[[nodiscard]] std::optional<HidEvent> EventFromUdevAction(std::string_view action,
                                                          const char* devnode);

}  // namespace halvane
