#pragma once

#include <memory>

#include "cli/cli_window.h"
#include "cli/main_thread_loop.h"
#include "hid/hid_backend.h"
#include "messaging/main_window_link.h"
#include "protocol/update_session.h"
#include "protocol/upgrade_context.h"
#include "settings/settings.h"

namespace halvane {
class SimulatedBus;
}

namespace halvane::cli {

struct CliOptions;

// Everything the dialog would own, for one command that talks to devices: the backend (real or
// emulated), the main window (CliWindow and its link), the update context with its HID manager,
// the update session and the main thread's loop. Lives on the main thread.
class DeviceSession {
 public:
  DeviceSession(std::unique_ptr<HidBackend> backend, SimulatedBus* bus,
                const DebugSettings& settings, bool debug);
  // The update session stops first (running cleared, link closed, worker joined).
  ~DeviceSession();
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  // Makes the backend the options ask for: the emulated bus with --simulate (its settings
  // already checked), the machine's HID devices otherwise.
  [[nodiscard]] static std::unique_ptr<DeviceSession> Create(const CliOptions& options);

  // Starts following arrivals and removals and lists the attached interfaces, as the dialog's
  // initialisation does. False (reported on stderr) when devices cannot be followed. The
  // manager tells `observer` of arrivals and removals (several runs at once), else update().
  [[nodiscard]] bool Start(HidDeviceObserver* observer = nullptr);
  // Whether an interface of the maker could not be opened for lack of permission.
  [[nodiscard]] bool AccessDenied() const;

  [[nodiscard]] HidBackend& backend();
  [[nodiscard]] CUpgradeContext& context() { return context_; }
  [[nodiscard]] UpdateSession& update() { return update_; }
  [[nodiscard]] CHidManager& manager() { return context_.hidManager; }
  [[nodiscard]] CliWindow& window() { return window_; }
  [[nodiscard]] MainWindowLink& link() { return link_; }
  [[nodiscard]] MainThreadLoop& loop() { return loop_; }

 private:
  std::unique_ptr<HidBackend> backend_;
  CliWindow window_;
  MainWindowLink link_;
  CUpgradeContext context_;
  UpdateSession update_;  // after the context and the link, so it stops before they go
  MainThreadLoop loop_;
};

}  // namespace halvane::cli
