#pragma once

#include <memory>

#include "cli/cli_window.h"
#include "cli/main_thread_loop.h"
#include "hid/hid_backend.h"
#include "messaging/main_window_link.h"
#include "protocol/upgrade_context.h"
#include "settings/settings.h"

namespace halvane {
class SimulatedBus;
}

namespace halvane::cli {

struct CliOptions;

// Everything the dialog would own, for one command that talks to devices: the backend (real or
// emulated), the main window (CliWindow and its link), the update context with its HID manager,
// and the main thread's loop. Lives on the main thread.
class DenialRecordingBackend;

class DeviceSession {
 public:
  DeviceSession(std::unique_ptr<HidBackend> backend, SimulatedBus* bus,
                const DebugSettings& settings, bool debug);
  // The link is closed first, so a worker still waiting in a send is released before the
  // context joins it.
  ~DeviceSession();
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  // Makes the backend the options ask for: the emulated bus with --simulate (its settings
  // already checked), the machine's HID devices otherwise.
  [[nodiscard]] static std::unique_ptr<DeviceSession> Create(const CliOptions& options);

  // Starts following arrivals and removals and lists the attached interfaces, as the dialog's
  // initialisation does. False (reported on stderr) when devices cannot be followed.
  [[nodiscard]] bool Start();
  // Whether an interface of the maker could not be opened for lack of permission.
  [[nodiscard]] bool AccessDenied() const;

  [[nodiscard]] CUpgradeContext& context() { return context_; }
  [[nodiscard]] CHidManager& manager() { return context_.hidManager; }
  [[nodiscard]] CliWindow& window() { return window_; }
  [[nodiscard]] MainWindowLink& link() { return link_; }
  [[nodiscard]] MainThreadLoop& loop() { return loop_; }

 private:
  std::unique_ptr<DenialRecordingBackend> backend_;
  CliWindow window_;
  MainWindowLink link_;
  CUpgradeContext context_;
  MainThreadLoop loop_;
};

}  // namespace halvane::cli
