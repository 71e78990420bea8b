#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hid/hid_backend.h"

struct udev;
struct udev_monitor;

namespace halvane {

// Which netlink group a monitor listens to. udevd passes each kernel event on once its rules
// have run (the node then has its owner and access rights); on a system without udevd (a
// container, a minimal initramfs) nothing is passed on, and only the kernel's own events tell
// of arrivals and removals.
enum class UeventSource { Udev, Kernel };

// udevd's control socket: libudev, too, takes its absence to mean that no udevd runs.
inline constexpr const char* kUdevControlSocket = "/run/udev/control";

// Udev while something exists at `udevControlPath`, Kernel otherwise.
[[nodiscard]] UeventSource ChooseUeventSource(const std::string& udevControlPath);

// The event source of the Linux backend: a udev monitor on the hidraw subsystem. Linux gives
// no query-remove and no per-handle events; a hidraw node's add and remove are reported by its
// devnode (/dev/hidrawN), the same path the interface walk gives.
class HidrawMonitor {
 public:
  explicit HidrawMonitor(std::string udevControlPath = kUdevControlSocket)
      : udevControlPath_(std::move(udevControlPath)) {}
  ~HidrawMonitor();
  HidrawMonitor(const HidrawMonitor&) = delete;
  HidrawMonitor& operator=(const HidrawMonitor&) = delete;

  // False when the monitor cannot be set up. Starting a started monitor does nothing. The
  // source is chosen here, once (ChooseUeventSource).
  [[nodiscard]] bool Start();
  // The source of a started monitor.
  [[nodiscard]] std::optional<UeventSource> Source() const { return source_; }
  // Idempotent.
  void Stop();
  // Readable while events wait; -1 when not started.
  [[nodiscard]] int Fd() const;
  // The events that are ready, oldest first; never blocks.
  [[nodiscard]] std::vector<HidEvent> Read();

 private:
  std::string udevControlPath_;
  std::optional<UeventSource> source_;
  struct udev* udev_ = nullptr;
  struct udev_monitor* monitor_ = nullptr;
};

// The event a udev action on a hidraw node stands for; nullopt for actions that neither add
// nor remove a node ("change", "bind", ...) and for events without a devnode.
[[nodiscard]] std::optional<HidEvent> EventFromUdevAction(std::string_view action,
                                                          const char* devnode);

}  // namespace halvane
